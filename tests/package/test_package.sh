#!/usr/bin/env bash
# Builds the two .deb packages (velmor-protect, the command line; and
# velmor-password-encrypt, the window, which depends on it), checks them with
# lintian, installs them with apt, starts the installed programs, removes the
# window's package (the command line keeps working), then the command line's,
# and checks that nothing is left. Needs root (a throwaway machine) and an X
# display.
#   test_package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing a package needs root"
  exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
home=$(mktemp -d)
debs=$(mktemp -d)
trap 'rm -rf "$home" "$debs"' EXIT
"$here/build_packages.sh" "$build" "$debs"
cli=$(ls "$debs"/velmor-protect_*.deb)
gui=$(ls "$debs"/velmor-password-encrypt_*.deb)
echo "== lintian"
lintian --fail-on error,warning "$cli" "$gui"

echo "== the window's package depends on the command line's of its version"
version=$(dpkg-deb -f "$cli" Version)
grep -Fq "velmor-protect (= $version)" <<< "$(dpkg-deb -f "$gui" Depends)" ||
  { echo "the window's package does not depend on velmor-protect (= $version)"; exit 1; }
# Each file in one package only.
shared=$(comm -12 <(dpkg-deb -c "$cli" | awk '$1 !~ /^d/ { print $6 }' | sort) \
                  <(dpkg-deb -c "$gui" | awk '$1 !~ /^d/ { print $6 }' | sort))
[ -z "$shared" ] || { echo "in both packages: $shared"; exit 1; }

echo "== install"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "$cli" "$gui" >/dev/null
cli_files=$(dpkg -L velmor-protect)
files=$(dpkg -L velmor-password-encrypt; echo "$cli_files")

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
  grep -qx "/usr/share/locale/$lang/LC_MESSAGES/velmor-password-encrypt.mo" <<< "$cli_files" ||
    { echo "the command line's package has no $lang catalog"; exit 1; }
done
# A German message the ASCII of an uninstalled locale can write, from the
# catalog under /usr/share/locale.
said=$(LC_ALL=de_DE.UTF-8 /usr/bin/velmor-protect 2>&1 >/dev/null | head -n 1 || true)
[ "$said" = "velmor-protect: kein Befehl angegeben" ] || { echo "not in German: $said"; exit 1; }

echo "== remove the window's package: the command line stays and speaks German"
apt-get purge -y -qq velmor-password-encrypt >/dev/null
[ ! -e /usr/bin/velmor-password-encrypt ] || { echo "the window is still installed"; exit 1; }
said=$(LC_ALL=de_DE.UTF-8 /usr/bin/velmor-protect 2>&1 >/dev/null | head -n 1 || true)
[ "$said" = "velmor-protect: kein Befehl angegeben" ] || { echo "not in German: $said"; exit 1; }

echo "== remove"
apt-get purge -y -qq velmor-protect >/dev/null
left=0
while read -r path; do
  if [ -e "$path" ] && [ ! -d "$path" ]; then echo "left behind: $path"; left=1; fi
done <<< "$files"
[ $left -eq 0 ]
echo "packages install, run and remove cleanly"
