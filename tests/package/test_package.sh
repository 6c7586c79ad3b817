#!/usr/bin/env bash
# Builds the .deb, checks it with lintian, installs it with apt, starts the
# installed programs, removes the package and checks that nothing is left.
# Needs root (a throwaway machine) and an X display.
#   test_package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing a package needs root"
  exit 77
fi
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/velmor-password-encrypt_*.deb)
echo "== lintian"
lintian --fail-on error,warning "$deb"

echo "== install"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "$deb" >/dev/null
files=$(dpkg -L velmor-password-encrypt)
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

echo "== the installed window maps"
XDG_DATA_HOME=$home HOME=$home /usr/bin/velmor-password-encrypt &
pid=$!
mapped=""
for _ in $(seq 100); do
  mapped=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Velmor Password Encrypt$' 2>/dev/null || true)
  [ -n "$mapped" ] && break
  sleep 0.1
done
kill "$pid"; wait "$pid" 2>/dev/null || true
[ -n "$mapped" ] || { echo "the installed program showed no window"; exit 1; }

echo "== the installed velmor-protect"
protected=$(echo hunter2 | XDG_DATA_HOME=$home /usr/bin/velmor-protect protect)
[ "$(echo "$protected" | XDG_DATA_HOME=$home /usr/bin/velmor-protect unprotect --reveal)" = hunter2 ]

echo "== the installed catalogs"
for lang in de ru; do
  grep -qx "/usr/share/locale/$lang/LC_MESSAGES/velmor-password-encrypt.mo" <<< "$files" ||
    { echo "the package has no $lang catalog"; exit 1; }
done
# A German message the ASCII of an uninstalled locale can write, from the
# catalog under /usr/share/locale.
said=$(LC_ALL=de_DE.UTF-8 /usr/bin/velmor-protect 2>&1 >/dev/null | head -n 1 || true)
[ "$said" = "velmor-protect: kein Befehl angegeben" ] || { echo "not in German: $said"; exit 1; }

echo "== remove"
apt-get purge -y -qq velmor-password-encrypt >/dev/null
left=0
while read -r path; do
  if [ -e "$path" ] && [ ! -d "$path" ]; then echo "left behind: $path"; left=1; fi
done <<< "$files"
[ $left -eq 0 ]
echo "package installs, runs and removes cleanly"
