#!/usr/bin/env bash
# Checks the Windows programs: both architectures' headers and resources, and
# the x86_64 program driven under Wine on the X display.
#   tests/windows/run.sh   (after scripts/build-windows.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
for arch in x86_64 i686; do
  echo "== $arch"
  python3 tests/windows/check_pe.py "build-win-$arch/velmor-password-encrypt.exe" "$arch" --gui
  python3 tests/windows/check_pe.py "build-win-$arch/velmor-protect.exe" "$arch"
done

echo "== under Wine"
export WINEDEBUG=-all WINEARCH=win64
export WINEPREFIX=$root/build-win-x86_64/wineprefix
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wine wineboot --init >/dev/null 2>&1
fi
# Wine's helper processes (explorer, services) keep the environment they were
# started with; each test starts them anew with its own (see test_wine.py).
wineserver -k 2>/dev/null || true
# Reads the window's texts as Windows keeps them.
x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -municode -o "$root/build-win-x86_64/window_texts.exe" \
  tests/windows/window_texts.c 2>/dev/null ||
  x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -o "$root/build-win-x86_64/window_texts.exe" \
    tests/windows/window_texts.c
# Dumps what Wine's WideCharToMultiByte gives every character in a code page.
x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -o "$root/build-win-x86_64/code_page_dump.exe" \
  scripts/windows/code_page_dump.c
# Runs a program on its console and reports what it left of the console.
x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -municode -o "$root/build-win-x86_64/console_probe.exe" \
  tests/windows/console_probe.c
# Asks Windows where the window is, which control has the focus and what it
# says, and which accessibility events the program raises.
x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -std=c11 -o "$root/build-win-x86_64/window_probe.exe" \
  tests/windows/window_probe.c
launcher=$root/build-win-x86_64/velmor-protect-wine
printf '#!/bin/sh\nexec wine %s "$@"\n' "$root/build-win-x86_64/velmor-protect.exe" > "$launcher"
chmod +x "$launcher"
status=0
VELMOR_APP=$root/build-win-x86_64/velmor-password-encrypt.exe VELMOR_PROTECT=$launcher \
  VELMOR_PROTECT_EXE=$root/build-win-x86_64/velmor-protect.exe \
  VELMOR_CONSOLE_PROBE=$root/build-win-x86_64/console_probe.exe \
  VELMOR_WINDOW_TEXTS=$root/build-win-x86_64/window_texts.exe \
  VELMOR_CODE_PAGE_DUMP=$root/build-win-x86_64/code_page_dump.exe \
  VELMOR_WINDOW_PROBE=$root/build-win-x86_64/window_probe.exe \
  VELMOR_ARTIFACTS=$root/build-win-x86_64 python3 -m unittest -v tests/windows/test_wine.py || status=$?
wineserver -k || true
exit $status
