#!/usr/bin/env python3
"""Makes resources/code_pages.bin: what Windows' WideCharToMultiByte, with
default flags, gives for every UTF-16 unit in each ANSI code page the program
can use, so that the Linux build converts passwords to exactly those bytes.

    python3 scripts/make-code-page-tables.py            (re)writes the file
    python3 scripts/make-code-page-tables.py --dump F   writes the raw dump to F
                                                         instead
    python3 scripts/make-code-page-tables.py --from-dump F   makes the file from
                                                         such a dump

The tables come from Wine's own WideCharToMultiByte: scripts/windows/
code_page_dump.c is built with MinGW-w64 and run under Wine (wine, wineboot and
x86_64-w64-mingw32-gcc must be installed; a Wine prefix of its own is made in a
temporary folder unless WINEPREFIX is set). The code pages are those of
platform/linux/code_pages.inc, and 1252, which a locale found nowhere gets.

The file (all numbers unsigned LEB128 varints unless said otherwise):
    "VCP1"
    the number of code pages
    for each code page, in increasing order:
        its number, the number of runs, then each run:
            the units skipped since the end of the run before (from U+0000),
            the run's length less one,
            its first value less the value after the end of the run before
            (from 0), zigzag-encoded (0, -1, 1, -2... as 0, 1, 2, 3...).
A run is a stretch of units whose values rise by one: a single byte is its
value, two bytes are the first times 256 plus the second. A unit in no run
becomes '?' (0x3F), the default character of every one of these code pages.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTPUT = os.path.join(ROOT, "resources", "code_pages.bin")
LOCALE_TABLE = os.path.join(ROOT, "platform", "linux", "code_pages.inc")
DEFAULT = 0x3F
UNITS = 0x10000


def code_pages():
    """The code pages the locale table can give, and 1252."""
    with open(LOCALE_TABLE, encoding="utf-8") as table:
        text = table.read()
    found = {int(n) for n in re.findall(r'^\s*\{"[^"]*",\s*"[^"]*",\s*"[^"]*",\s*(\d+)\}', text,
                                        re.MULTILINE)}
    if not found:
        sys.exit(f"no code page found in {LOCALE_TABLE}")
    return sorted(found | {1252})


def dump(pages, target):
    """Runs the MinGW program under Wine; writes its raw dump to `target`."""
    work = tempfile.mkdtemp(prefix="velmor-code-pages-")
    try:
        exe = os.path.join(work, "code_page_dump.exe")
        subprocess.run(["x86_64-w64-mingw32-gcc", "-O2", "-Wall", "-Wextra", "-o", exe,
                        os.path.join(ROOT, "scripts", "windows", "code_page_dump.c")], check=True)
        env = dict(os.environ, WINEDEBUG="-all")
        env.setdefault("WINEPREFIX", os.path.join(work, "prefix"))
        subprocess.run(["wine", "wineboot", "--init"], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        raw = os.path.join(work, "dump.bin")
        result = subprocess.run(["wine", exe, "Z:" + raw.replace("/", "\\")] +
                                [str(p) for p in pages], env=env)
        if result.returncode != 0:
            sys.exit(f"code_page_dump.exe failed under Wine (exit {result.returncode})")
        shutil.copyfile(raw, target)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def read_dump(path, pages):
    """{code page: tuple of 65536 values} from a raw dump."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) != len(pages) * UNITS * 2:
        sys.exit(f"{path}: {len(data)} bytes, not {len(pages) * UNITS * 2}")
    return {page: struct.unpack_from(f"<{UNITS}H", data, i * UNITS * 2)
            for i, page in enumerate(pages)}


def varint(n, out):
    while n >= 0x80:
        out.append(n & 0x7F | 0x80)
        n >>= 7
    out.append(n)


def runs(values):
    """(first unit, length, first value) of each run of values other than '?'."""
    found = []
    u = 0
    while u < UNITS:
        if values[u] == DEFAULT:
            u += 1
            continue
        start, first = u, values[u]
        u += 1
        while u < UNITS and values[u] != DEFAULT and values[u] == first + (u - start):
            u += 1
        found.append((start, u - start, first))
    return found


def encode(tables):
    out = bytearray(b"VCP1")
    varint(len(tables), out)
    for page in sorted(tables):
        page_runs = runs(tables[page])
        varint(page, out)
        varint(len(page_runs), out)
        end = 0
        after = 0
        for start, length, first in page_runs:
            varint(start - end, out)
            varint(length - 1, out)
            delta = first - after
            varint(delta * 2 if delta >= 0 else -delta * 2 - 1, out)
            end = start + length
            after = first + length
    return bytes(out)


def decode(data):
    """{code page: list of 65536 values} from the file's bytes; the reverse of
    encode(), for the tests that check the file against Wine."""
    at = 4

    def read():
        nonlocal at
        n = shift = 0
        while True:
            byte = data[at]
            at += 1
            n |= (byte & 0x7F) << shift
            shift += 7
            if byte < 0x80:
                return n

    if data[:4] != b"VCP1":
        raise ValueError("not a code page file")
    tables = {}
    for _ in range(read()):
        page = read()
        values = [DEFAULT] * UNITS
        end = after = 0
        for _ in range(read()):
            start = end + read()
            length = read() + 1
            z = read()
            first = after + (z // 2 if z % 2 == 0 else -(z + 1) // 2)
            values[start:start + length] = range(first, first + length)
            end = start + length
            after = first + length
        tables[page] = values
    if at != len(data):
        raise ValueError("bytes after the last code page")
    return tables


def main():
    pages = code_pages()
    if len(sys.argv) == 3 and sys.argv[1] == "--dump":
        dump(pages, sys.argv[2])
        return
    if len(sys.argv) == 3 and sys.argv[1] == "--from-dump":
        tables = read_dump(sys.argv[2], pages)
    elif len(sys.argv) == 1:
        with tempfile.TemporaryDirectory() as work:
            raw = os.path.join(work, "dump.bin")
            dump(pages, raw)
            tables = read_dump(raw, pages)
    else:
        sys.exit(__doc__)
    data = encode(tables)
    if decode(data) != {p: list(v) for p, v in tables.items()}:
        sys.exit("the encoded tables do not decode to the dump")
    with open(OUTPUT + ".new", "wb") as f:
        f.write(data)
    os.replace(OUTPUT + ".new", OUTPUT)
    print(f"wrote {OUTPUT}: {len(pages)} code pages, {len(data)} bytes")


if __name__ == "__main__":
    main()
