#!/usr/bin/env bash
# Installs the build into a scratch folder and validates the desktop entry and
# the AppStream metadata as the desktop's tools read them.
#   validate_install.sh BUILD_DIR
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/usr" >/dev/null
id=example.velmor.PasswordEncrypt
for f in usr/bin/velmor-password-encrypt usr/bin/velmor-protect \
         usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml \
         usr/share/man/{,de/,ru/}man1/velmor-protect.1.gz \
         usr/share/man/{,de/,ru/}man1/velmor-password-encrypt.1.gz \
         usr/share/bash-completion/completions/velmor-protect \
         usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/$id.png \
         usr/share/icons/hicolor/scalable/apps/$id.svg \
         usr/share/locale/{de,ru}/LC_MESSAGES/velmor-password-encrypt.mo; do
  [ -f "$stage/$f" ] || { echo "not installed: $f"; exit 1; }
done
for size in 16 32 48 64 128 256; do
  file "$stage/usr/share/icons/hicolor/${size}x$size/apps/$id.png" | grep -q "$size x $size, 8-bit/color RGBA" ||
    { echo "the $size px icon is not a $size px RGBA image"; exit 1; }
done
# The theme holds the icon at these sizes and no other.
icons=$(cd "$stage/usr/share/icons/hicolor" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
expected=""
for size in 128x128 16x16 256x256 32x32 48x48 64x64; do expected+="./$size/apps/$id.png "; done
expected+="./scalable/apps/$id.svg "
[ "$icons" = "$expected" ] || { echo "the theme's icons are: $icons"; exit 1; }
file "$stage/usr/share/icons/hicolor/scalable/apps/$id.svg" | grep -q "SVG Scalable Vector Graphics image" ||
  { echo "the scalable icon is not SVG"; exit 1; }
desktop-file-validate "$stage/usr/share/applications/$id.desktop"
appstreamcli validate --no-net --pedantic "$stage/usr/share/metainfo/$id.metainfo.xml"
man -l "$stage/usr/share/man/man1/velmor-protect.1.gz" 2>&1 >/dev/null | (! grep -q .)
echo "installed files are valid"
