#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests (also
# under AddressSanitizer and UndefinedBehaviorSanitizer), the window in
# process, and the built program driven end to end on an X display. Starts
# Xvfb when there is no display. With VELMOR_WINDOWS=1 it also cross-builds
# the Windows programs and tests them (the x86_64 one under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -DVELMOR_TESTS=ON -DVELMOR_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build build -j"$jobs"
echo "== style: clang-format, shellcheck, clang-tidy"
scripts/check-style.sh build
cmake -S . -B build-sanitize -DVELMOR_TESTS=ON -DVELMOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-sanitize -j"$jobs" --target encoder_test unit_test trust_test \
  velmor-password-encrypt velmor-protect keyring_test keyring_control

xvfb_pid=""
cleanup() { [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  # -noreset: the server must not restart when the last program disconnects.
  for display in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] && continue
    Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$display"
    break
  done
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
fi

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
(cd build-sanitize && ctest --output-on-failure -L unit)
echo "== stores bound to the login keyring (a keyring daemon of their own), sanitized"
(cd build-sanitize && ctest --output-on-failure -L keyring)
echo "== the window under AddressSanitizer and UndefinedBehaviorSanitizer, driven end to end"
(cd tests/e2e && ASAN_OPTIONS=detect_leaks=0 VELMOR_SANITIZED=1 VELMOR_LOAD_KEYS=300 \
  VELMOR_APP="$PWD/../../build-sanitize/velmor-password-encrypt" \
  VELMOR_PROTECT="$PWD/../../build-sanitize/velmor-protect" \
  python3 -m unittest test_window test_load)
if [ "${VELMOR_WINDOWS:-0}" = 1 ]; then
  echo "== the Windows programs: cross build, resources, and the x86_64 program under Wine"
  scripts/build-windows.sh
  tests/windows/run.sh
fi
echo "== fuzzing protected strings for ${VELMOR_FUZZ_SECONDS:-120} s"
scripts/fuzz.sh "${VELMOR_FUZZ_SECONDS:-120}"
echo "== every test"
(cd build && ctest --output-on-failure)
