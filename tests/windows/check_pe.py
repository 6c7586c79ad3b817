#!/usr/bin/env python3
"""Checks a Windows executable's headers, imports and resources.

    check_pe.py EXE i686|x86_64 [--gui]"""
import re
import subprocess
import sys
import tempfile

exe, arch = sys.argv[1], sys.argv[2]
gui = "--gui" in sys.argv
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


objdump = f"{arch}-w64-mingw32-objdump"
headers = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
check(("pei-x86-64" if arch == "x86_64" else "pei-i386") in headers, f"a {arch} PE file")
dlls = sorted(set(re.findall(r"DLL Name: (\S+)", headers)))
check(not any(re.match(r"(libstdc\+\+|libgcc|libwinpthread|wx)", d, re.I) for d in dlls),
      f"imports only system DLLs: {', '.join(dlls)}")
if "velmor-protect" in exe:
    check("CRYPT32.dll" in dlls or "crypt32.dll" in [d.lower() for d in dlls],
          "imports the system's data protection")
if not gui:
    sys.exit(1 if failures else 0)

listing = subprocess.run(["wrestool", "-l", exe], capture_output=True, text=True,
                         check=True).stdout
resources = re.findall(r"--type=(\S+) --name=(\S+) --language=(\d+)", listing)
names = [(t, n.strip("'")) for t, n, _ in resources]
check(all(lang == "1033" for t, n, lang in resources if n.strip("'") in
          ("BMP_LOGO", "_ICO_MAIN", "_ICO_TRAY", "1")), "English (United States)")
check(("2", "BMP_LOGO") in names, "BMP_LOGO is a bitmap resource")
groups = [n for t, n in names if t == "14"]
check(groups[:2] == ["_ICO_MAIN", "_ICO_TRAY"], f"icon groups, _ICO_MAIN first: {groups}")
check(("24", "1") in names, "a manifest with id 1")

with tempfile.TemporaryDirectory() as folder:
    subprocess.run(["wrestool", "-x", "--type=14", "--name=_ICO_MAIN", "-o", f"{folder}/main.ico",
                    exe], check=True)
    data = open(f"{folder}/main.ico", "rb").read()
    count = data[4] | data[5] << 8
    entries = [data[6 + 16 * i:6 + 16 * (i + 1)] for i in range(count)]
    sizes = [(e[0] or 256, e[1] or 256) for e in entries]
    expected = [(s, s) for s in (128, 48, 32, 16)]
    check(sizes == expected, f"_ICO_MAIN holds 128, 48, 32, 16, in that order: {sizes}")
    # Each image as the artwork stores it: 32 bits per pixel, a DIB (not PNG)
    # of its size with the mask rows below the colour rows.
    dibs = []
    for entry, (w, h) in zip(entries, sizes):
        length, offset = int.from_bytes(entry[8:12], "little"), int.from_bytes(entry[12:16], "little")
        dib = data[offset:offset + 16]
        dibs.append(int.from_bytes(entry[6:8], "little") == 32 and len(dib) == 16 and
                    int.from_bytes(dib[0:4], "little") == 40 and
                    int.from_bytes(dib[4:8], "little", signed=True) == w and
                    int.from_bytes(dib[8:12], "little", signed=True) == 2 * h and
                    length == 40 + 4 * w * h + (w + 31) // 32 * 4 * h)
    check(dibs and all(dibs), f"every _ICO_MAIN image is a 32-bit DIB with its mask: {dibs}")
    subprocess.run(["wrestool", "-x", "--raw", "--type=24", "--name=1", "-o", f"{folder}/manifest", exe],
                   check=True)
    manifest = open(f"{folder}/manifest", encoding="utf-8").read()
    expected_arch = "amd64" if arch == "x86_64" else "x86"
    check('level="asInvoker"' in manifest and 'uiAccess="false"' in manifest, "asInvoker")
    check('name="Microsoft.Windows.Common-Controls"' in manifest and 'version="6.0.0.0"' in manifest
          and 'publicKeyToken="6595b64144ccf1df"' in manifest, "common controls 6.0")
    check(f'processorArchitecture="{expected_arch}"' in manifest,
          f"the manifest's architecture is {expected_arch}")
    subprocess.run(["wrestool", "-x", "--type=2", "--name=BMP_LOGO", "-o", f"{folder}/logo",
                    exe], check=True)
    logo = open(f"{folder}/logo", "rb").read()
    header = logo[14:54] if logo[:2] == b"BM" else logo[:40]
    width = int.from_bytes(header[4:8], "little", signed=True)
    height = int.from_bytes(header[8:12], "little", signed=True)
    bits = int.from_bytes(header[14:16], "little")
    check((width, height, bits) == (500, 120, 8), f"BMP_LOGO is 500 x 120 x 8: {width, height, bits}")
sys.exit(1 if failures else 0)
