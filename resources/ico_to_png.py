#!/usr/bin/env python3
"""Writes one image of a 32-bit ICO file as PNG, for the desktop's icon theme.

    ico_to_png.py main.ico 48 out.png

Only the standard library is used; the ICO's images are 32-bit DIBs."""
import struct
import sys
import zlib


def read_image(path, size):
    data = open(path, "rb").read()
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    if kind != 1:
        raise SystemExit(f"{path} is not an icon file")
    for i in range(count):
        width, height, _, _, _, bits, length, offset = struct.unpack_from("<BBBBHHII", data,
                                                                         6 + 16 * i)
        width, height = width or 256, height or 256
        if width != size:
            continue
        header_size, dib_width, dib_height, _, dib_bits = struct.unpack_from("<IiiHH", data,
                                                                             offset)
        if header_size != 40 or dib_bits != 32 or dib_height != 2 * height:
            raise SystemExit(f"{path}: the {size} px image is not a 32-bit DIB")
        pixels = data[offset + 40:offset + 40 + 4 * width * height]
        rows = []
        for y in range(height - 1, -1, -1):  # bottom-up
            row = pixels[4 * width * y:4 * width * (y + 1)]
            rows.append(b"".join(bytes((row[x + 2], row[x + 1], row[x], row[x + 3]))
                                 for x in range(0, len(row), 4)))
        return width, height, rows
    raise SystemExit(f"{path} has no {size} px image")


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    raw = b"".join(b"\x00" + row for row in rows)
    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    source, size, target = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    write_png(target, *read_image(source, size))
