#!/usr/bin/env bash
# The command line's package on a Debian 12 system without a desktop: a
# minimal root (essential packages and apt, from Debian's mirror) installs
# velmor-protect's .deb with apt, which must bring in no GTK, wxGTK or X11
# library; the installed program protects and opens a string, speaks German
# from its catalogs, finds its manual pages, and is purged without leaving a
# file. Needs root (chroot, mounts) and Debian's mirror.
#
# The root is made once with mmdebstrap (a few minutes) and kept as a tarball
# in $VELMOR_ROOT_CACHE (default /var/cache/velmor-debroot), made again when it
# is a week old; each run unpacks a fresh copy, so nothing of one run reaches
# the next.
#   test_cli_without_desktop.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: a root file system to install into needs root"
  exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
# The rest runs in a mount namespace of its own: the root's /proc goes with it.
if [ -z "${VELMOR_OWN_MOUNTS:-}" ]; then
  VELMOR_OWN_MOUNTS=1 exec unshare --mount --propagation private "$0" "$@"
fi
cache=${VELMOR_ROOT_CACHE:-/var/cache/velmor-debroot}
tarball=$cache/bookworm-apt.tar
# The root takes its packages from where this machine's apt takes Debian's.
sources=()
for file in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list; do
  if [ -s "$file" ] && grep -Eq '^[[:space:]]*(deb |URIs:)' "$file"; then
    sources+=("$file")
  fi
done
if [ "${#sources[@]}" -eq 0 ]; then
  echo "this machine's apt names no Debian sources to make the root from" >&2
  exit 1
fi

work=$(mktemp -d)
root=$work/root
trap 'umount "$root/proc" 2>/dev/null || true; rm -rf --one-file-system "$work"' EXIT

echo "== the command line's package"
"$here/build_packages.sh" "$build" "$work/debs" cli
deb=$(ls "$work"/debs/velmor-protect_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
if grep -Eq 'gtk|libx11|libwxgtk|libcairo|libpango' <<< "$depends"; then
  echo "the command line's package depends on a desktop library"
  exit 1
fi

echo "== a minimal Debian 12 root"
mkdir -p "$cache"
(
  flock 9
  if [ ! -f "$tarball" ] || [ -z "$(find "$tarball" -mtime -7)" ]; then
    echo "making $tarball with mmdebstrap (once a week)"
    # Made under another name and moved into place whole; a tarball in
    # name only (anything else left there) goes first.
    partial=$cache/bookworm-apt.partial.tar
    rm -rf --one-file-system "$partial" "$tarball"
    mmdebstrap --quiet --format=tar --variant=apt --mode=root bookworm "$partial" \
      "${sources[@]}"
    mv "$partial" "$tarball"
  fi
) 9> "$cache/.lock"
mkdir "$root"
tar -xf "$tarball" -C "$root"
cp "$deb" "$root/tmp/"
cp /etc/resolv.conf "$root/etc/resolv.conf"

mount -t proc proc "$root/proc"

# Everything in the root runs with a clean environment, as root of that root.
in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    DEBIAN_FRONTEND=noninteractive "$@"
}

echo "== install with apt"
in_root apt-get -o Dpkg::Use-Pty=0 update -qq
in_root apt-get -o Dpkg::Use-Pty=0 install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" >/dev/null
# shellcheck disable=SC2016 # dpkg-query's own fields
desktop=$(in_root dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' 2>/dev/null |
  awk '$1 == "ii" { print $2 }' | grep -E '^(libgtk|libwxgtk|libx11|libgdk|libcairo|libpango)' || true)
[ -z "$desktop" ] || { echo "installed with the command line: $desktop"; exit 1; }

echo "== the installed velmor-protect"
mkdir -m 700 "$root/tmp/home"
run() { in_root XDG_DATA_HOME=/tmp/home "$@"; }
printf 'hunter2\n' > "$root/tmp/password"
run /bin/sh -c '/usr/bin/velmor-protect protect -o /tmp/string.txt < /tmp/password'
[ "$(run /usr/bin/velmor-protect unprotect --reveal /tmp/string.txt)" = hunter2 ] ||
  { echo "the string did not open to the password"; exit 1; }
run /usr/bin/velmor-protect store | grep -q . || { echo "store showed nothing"; exit 1; }
said=$(run LC_ALL=de_DE.UTF-8 /usr/bin/velmor-protect 2>&1 >/dev/null | head -n 1 || true)
[ "$said" = "velmor-protect: kein Befehl angegeben" ] || { echo "not in German: $said"; exit 1; }
files=$(in_root dpkg -L velmor-protect)
for path in /usr/share/man/man1/velmor-protect.1.gz /usr/share/man/{de,ru}/man1/velmor-protect.1.gz \
            /usr/share/locale/{de,ru}/LC_MESSAGES/velmor-password-encrypt.mo \
            /usr/share/bash-completion/completions/velmor-protect; do
  grep -qx "$path" <<< "$files" || { echo "the package has no $path"; exit 1; }
  [ -s "$root$path" ] || { echo "not installed: $path"; exit 1; }
done

echo "== purge"
in_root apt-get -o Dpkg::Use-Pty=0 purge -y -qq velmor-protect >/dev/null
left=0
while read -r path; do
  if [ -e "$root$path" ] && [ ! -d "$root$path" ]; then echo "left behind: $path"; left=1; fi
done <<< "$files"
[ $left -eq 0 ]
echo "the command line installs, runs and is purged in a root without a desktop"
