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
         usr/share/man/man1/velmor-protect.1.gz usr/share/man/man1/velmor-password-encrypt.1.gz \
         usr/share/icons/hicolor/{16x16,32x32,48x48,128x128}/apps/$id.png \
         usr/share/locale/{de,ru}/LC_MESSAGES/velmor-password-encrypt.mo; do
  [ -f "$stage/$f" ] || { echo "not installed: $f"; exit 1; }
done
for size in 16 32 48 128; do
  file "$stage/usr/share/icons/hicolor/${size}x$size/apps/$id.png" | grep -q "$size x $size" ||
    { echo "the $size px icon has the wrong size"; exit 1; }
done
desktop-file-validate "$stage/usr/share/applications/$id.desktop"
appstreamcli validate --no-net --pedantic "$stage/usr/share/metainfo/$id.metainfo.xml"
man -l "$stage/usr/share/man/man1/velmor-protect.1.gz" 2>&1 >/dev/null | (! grep -q .)
echo "installed files are valid"
