#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, and with --tests those the
# tests, the style checks and the benchmarks need too (as root, or through
# sudo). Does nothing when they are all there already.
#   install-deps.sh [--tests]
set -euo pipefail

# Building and running: the compiler, the libraries, and the tools the build
# runs (Python for the icons, gettext for the catalogs, the desktop entry and
# the metadata, po4a for the translated manual pages).
packages=(
  build-essential cmake pkg-config python3 gettext po4a
  libwxgtk3.2-dev libgtk-3-dev libsodium-dev libsecret-1-dev
)

if [ "${1:-}" = --tests ]; then
  packages+=(
    ccache clang libclang-rt-14-dev clang-format clang-tidy shellcheck git
    libgtest-dev libbenchmark-dev
    xvfb xauth xdotool xclip x11-utils imagemagick fonts-dejavu-core valgrind openbox
    weston wl-clipboard dbus at-spi2-core python3-pyatspi
    gnome-keyring libsecret-tools strace
    desktop-file-utils appstream lintian dpkg-dev file man-db groff-base locales libc-l10n
    libglib2.0-data dash librsvg2-bin mmdebstrap
  )
elif [ $# -gt 0 ]; then
  echo "usage: install-deps.sh [--tests]" >&2
  exit 2
fi

# The Windows build and its tests under Wine.
if [ "${VELMOR_WINDOWS:-0}" = 1 ]; then
  packages+=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 icoutils xz-utils)
fi

# One query for them all (dpkg-query names the ones it does not know on
# stderr and fails; those are simply not installed).
declare -A installed=()
while read -r want error state package; do
  [ "$want $error $state" = "install ok installed" ] && installed[$package]=1
done < <(dpkg-query -W -f='${Status} ${Package}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for package in "${packages[@]}"; do
  [ -n "${installed[$package]:-}" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
