#!/usr/bin/env bash
# Cross-builds the Windows programs with MinGW-w64 against a static wxMSW made
# from Debian's wxWidgets source (built once per architecture and cached).
#   scripts/build-windows.sh [x86_64] [i686]      (default: both)
# The executables land in build-win-<arch>/.
set -euo pipefail
cd "$(dirname "$0")/.."
VELMOR_WINDOWS=1 scripts/install-deps.sh
archs=("$@")
[ ${#archs[@]} -gt 0 ] || archs=(x86_64 i686)
for arch in "${archs[@]}"; do
  prefix=$(scripts/windows/build-wxmsw.sh "$arch")
  cmake -S . -B "build-win-$arch" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw.cmake -DVELMOR_WINDOWS_ARCH="$arch" \
    -DwxWidgets_CONFIG_EXECUTABLE="$prefix/bin/wx-config" -DVELMOR_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "build-win-$arch" -j"$(nproc)" --target velmor-password-encrypt velmor-protect
  echo "built build-win-$arch/velmor-password-encrypt.exe and build-win-$arch/velmor-protect.exe"
done
