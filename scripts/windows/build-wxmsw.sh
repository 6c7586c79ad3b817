#!/usr/bin/env bash
# Builds wxMSW (static, minimal features) for one MinGW architecture from
# Debian's own wxWidgets 3.2 source, into a cache prefix keyed by the source
# version, the architecture and a hash of this script and the compiler. A
# prefix that is complete is reused; an incomplete one is never published.
#   build-wxmsw.sh i686|x86_64   (prints the prefix)
set -euo pipefail
arch=$1
host=$arch-w64-mingw32
version=3.2.2+dfsg-2
cache=${VELMOR_WX_CACHE:-/var/cache/velmor-wxmsw}
key=$(sha256sum < "$0" | cut -c1-12)-$("$host-g++-posix" -dumpversion 2>/dev/null || "$host-g++" -dumpversion)
prefix=$cache/wxmsw-$version-$arch-$key
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi
mkdir -p "$cache"
exec 9>"$cache/.lock-$arch"
flock 9
[ -f "$prefix/.complete" ] && { echo "$prefix"; exit 0; }

work=$(mktemp -d "$cache/work-$arch-XXXXXX")
trap 'rm -rf "$work"' EXIT
source_dir=$cache/source-$version
if [ ! -d "$source_dir/wxWidgets-3.2.2" ]; then
  # Debian's source package, through a source list of our own: the system's
  # apt configuration is left alone.
  apt_dir=$work/apt
  mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial"
  sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
    awk 'BEGIN{RS="";ORS="\n\n"} NR==1' > "$apt_dir/parts/source.sources"
  opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/parts"
        -o Dir::State::Lists="$apt_dir/lists")
  apt-get "${opts[@]}" update -qq >&2
  (cd "$work" && apt-get "${opts[@]}" source --download-only -qq "wxwidgets3.2=$version" >&2)
  mkdir -p "$work/source"
  tar -xf "$work"/wxwidgets3.2_*.orig.tar.xz -C "$work/source"
  rm -rf "$source_dir"
  mv "$work/source" "$source_dir"
fi
src=$work/wxWidgets-3.2.2
cp -a "$source_dir/wxWidgets-3.2.2" "$src"
# 3.2.2 includes a header that a minimal build lacks outside its #ifdef.
python3 - "$src/src/msw/datetimectrl.cpp" <<'PY'
import sys
p = sys.argv[1]
s = open(p).read()
line = '#include "wx/uilocale.h"\n'
if line in s and "#ifdef wxNEEDS_DATETIMEPICKCTRL\n" + line not in s:
    s = s.replace(line, "", 1)
    s = s.replace("#ifdef wxNEEDS_DATETIMEPICKCTRL\n", "#ifdef wxNEEDS_DATETIMEPICKCTRL\n" + line, 1)
open(p, "w").write(s)
PY
# Translations: --enable-intl, with --enable-fontmap so that a catalog's
# UTF-8 is converted as UTF-8 (without it the toolkit reads the charset from
# the registry, which Wine lacks, and falls back to ISO-8859-1).
# The MSW locale code calls wxStrlcpy, which a minimal build only declares
# through headers that its disabled features would have included.
python3 - "$src/src/msw/uilocale.cpp" <<'PY'
import sys
p = sys.argv[1]
s = open(p).read()
anchor = '#include "wx/scopedarray.h"\n'
line = '#include "wx/wxcrt.h"\n'
if line not in s:
    if anchor not in s:
        sys.exit("uilocale.cpp: include anchor not found")
    s = s.replace(anchor, line + anchor, 1)
open(p, "w").write(s)
PY
mkdir "$src/build-$arch"
cd "$src/build-$arch"
../configure --host="$host" --prefix="$prefix" --disable-shared --disable-all-features \
  --enable-unicode --enable-textctrl --enable-button --enable-stattext --enable-msgdlg \
  --enable-clipboard --enable-dataobj --enable-image --enable-ico_cur --enable-menus \
  --enable-menubar --enable-accel --enable-tooltips --enable-ole --enable-variant \
  --enable-dynlib --enable-threads --enable-streams --enable-wxdib --enable-regkey \
  --enable-longlong --enable-file --enable-ffile --enable-uxtheme --enable-logwin \
  --enable-logdialog --enable-textdlg --enable-statline --enable-timer \
  --enable-accessibility --enable-intl --enable-fontmap \
  --without-libpng --without-libjpeg --without-libtiff --without-zlib --without-expat \
  --without-liblzma --without-libcurl --without-libmspack --without-opengl --without-nanosvg \
  --without-regex >"$work/configure.log" 2>&1 || { tail -40 "$work/configure.log" >&2; exit 1; }
make -j"$(nproc)" >"$work/make.log" 2>&1 || { tail -40 "$work/make.log" >&2; exit 1; }
make install DESTDIR="$work/stage" >/dev/null
mv "$work/stage$prefix" "$prefix"
touch "$prefix/.complete"
echo "$prefix"
