#!/usr/bin/env python3
"""Draws the program's artwork and writes it in the formats the program loads.

    python3 resources/make_art.py [FOLDER]
        writes logo.bmp, main.ico, tray.ico and main.svg into FOLDER, by default
        the folder of this script
    python3 resources/make_art.py --png SIZE FILE
        writes the emblem at SIZE pixels as PNG, for the desktop's icon theme
        (the build draws 16, 32, 48, 64, 128 and 256)

logo.bmp  500 x 120, 8 bits per pixel, uncompressed, bottom-up, 256-colour table.
          Pixels of exactly (192, 192, 192) are the transparent background.
          The wordmark is outlined in white, so it reads on dark windows too.
main.ico  the program's own icon: 128, 48, 32 and 16 pixels in that order, 32 bits
          per pixel, each a DIB with its mask (no PNG-compressed images).
tray.ico  16 pixels, the same way.
main.svg  the same emblem as a scalable image, for the desktop's icon theme.
PNG       the same emblem at any size, 8 bits per channel RGBA, not interlaced;
          at the sizes main.ico holds, the same pixels as its images.

Only the standard library is used, so the artwork can be changed anywhere.
"""
import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TRANSPARENT = (192, 192, 192)
NAVY = (20, 42, 84)
TEAL_TOP = (30, 140, 170)
TEAL_BOTTOM = (18, 72, 120)
GOLD = (244, 196, 64)
WHITE = (255, 255, 255)

# A 5 x 7 pixel font for the letters of the name.
FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "C": ["01111", "10000", "10000", "10000", "10000", "10000", "01111"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "11011", "10001"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    " ": ["00000"] * 7,
}


def write_file(path, data):
    """Writes the whole file or, when that fails (a full disk), leaves the old
    one as it was and stops with the reason."""
    if os.path.lexists(path) and not os.path.isfile(path) or os.path.islink(path):
        # Renaming over it would put a file in place of a device, a pipe, a
        # folder or a link, not write to what it names.
        raise SystemExit(f"make_art.py: cannot write {path}: not a regular file")
    part = path + ".part"
    try:
        with open(part, "wb") as f:
            f.write(data)
        os.replace(part, path)
    except OSError as error:
        if os.path.exists(part):
            os.remove(part)
        raise SystemExit(f"make_art.py: cannot write {path}: {error.strerror}")


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def rounded_box(x, y, x0, y0, x1, y1, r):
    """Signed distance from (x, y) to a rounded rectangle; negative inside."""
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    dx, dy = abs(x - cx) - hx, abs(y - cy) - hy
    outside = math.hypot(max(dx, 0), max(dy, 0))
    return outside + min(max(dx, dy), 0) - r


# The emblem's geometry in a unit square, shared by the raster images and the
# SVG so that they show the same shapes: a tile with rounded corners, shaded
# from top to bottom, and on it a padlock whose shackle is the upper part of a
# ring and whose body has a keyhole (a round top above a slot).
TILE = (0.02, 0.02, 0.98, 0.98, 0.2)  # x0, y0, x1, y1, corner radius
SHACKLE = (0.5, 0.42, 0.17, 0.055)  # centre x, centre y, radius, half the stroke
SHACKLE_BOTTOM = 0.47  # the ring is drawn above this line only
BODY = (0.24, 0.44, 0.76, 0.84, 0.07)
KEYHOLE_TOP = (0.5, 0.58, 0.06)  # centre x, centre y, radius
KEYHOLE_SLOT = (0.47, 0.58, 0.53, 0.74, 0.02)


def emblem(size, x, y):
    """The padlock emblem in a unit square scaled to `size`: (colour, coverage)."""
    u, v = x / size, y / size
    d_tile = rounded_box(u, v, *TILE) * size
    tile = mix(TEAL_TOP, TEAL_BOTTOM, min(max(v, 0), 1))
    cx, cy, radius, half = SHACKLE
    ring = abs(math.hypot(u - cx, v - cy) - radius) - half
    ring = ring if v < SHACKLE_BOTTOM else 1.0
    body = rounded_box(u, v, *BODY)
    hx, hy, hr = KEYHOLE_TOP
    hole = min(math.hypot(u - hx, v - hy) - hr, rounded_box(u, v, *KEYHOLE_SLOT))
    lock = min(ring, max(body, -hole)) * size
    colour = mix(tile, GOLD if lock < 0 else tile, min(max(0.5 - lock, 0), 1))
    return colour, min(max(0.5 - d_tile, 0), 1)


def svg_icon(size=128):
    """The emblem as SVG, from the same geometry, drawn on a `size` pixel canvas.

    The keyhole is cut out of the body with a mask, so the tile shows through
    it as it does in the raster images."""
    def n(value):
        return f"{value * size:.6g}"

    def box(x0, y0, x1, y1, r, extra=""):
        return (f'<rect x="{n(x0)}" y="{n(y0)}" width="{n(x1 - x0)}" height="{n(y1 - y0)}" '
                f'rx="{n(r)}"{extra}/>')

    def hexcolour(rgb):
        return "#%02x%02x%02x" % rgb

    cx, cy, radius, half = SHACKLE
    hx, hy, hr = KEYHOLE_TOP
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<!-- Drawn by make_art.py from the geometry of the raster icons. -->
<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" viewBox="0 0 {size} {size}">
  <defs>
    <linearGradient id="shade" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="0" y2="{size}">
      <stop offset="0" stop-color="{hexcolour(TEAL_TOP)}"/>
      <stop offset="1" stop-color="{hexcolour(TEAL_BOTTOM)}"/>
    </linearGradient>
    <clipPath id="above">
      <rect x="0" y="0" width="{size}" height="{n(SHACKLE_BOTTOM)}"/>
    </clipPath>
    <mask id="keyhole" maskUnits="userSpaceOnUse" x="0" y="0" width="{size}" height="{size}">
      <rect x="0" y="0" width="{size}" height="{size}" fill="#fff"/>
      <circle cx="{n(hx)}" cy="{n(hy)}" r="{n(hr)}" fill="#000"/>
      {box(*KEYHOLE_SLOT, ' fill="#000"')}
    </mask>
  </defs>
  {box(*TILE, ' fill="url(#shade)"')}
  <circle cx="{n(cx)}" cy="{n(cy)}" r="{n(radius)}" fill="none" stroke="{hexcolour(GOLD)}" stroke-width="{n(2 * half)}" clip-path="url(#above)"/>
  {box(*BODY, f' fill="{hexcolour(GOLD)}" mask="url(#keyhole)"')}
</svg>
"""


def render_icon(size):
    """RGBA rows, top-down, with 4 x 4 supersampling."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            cover = 0.0
            for sy in range(4):
                for sx in range(4):
                    colour, a = emblem(size, px + (sx + 0.5) / 4, py + (sy + 0.5) / 4)
                    cover += a
                    for i in range(3):
                        acc[i] += colour[i] * a
            alpha = cover / 16
            rgb = tuple(round(c / cover) if cover else 0 for c in acc)
            row.append(rgb + (round(alpha * 255),))
        rows.append(row)
    return rows


def ico_image(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b"".join(bytes(c for r, g, b, a in row for c in (b, g, r, a)) for row in reversed(rows))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + xor + bytes(mask)


def write_ico(path, sizes):
    images = [ico_image(render_icon(s)) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    write_file(path, out + b"".join(images))


def write_png(path, size):
    rows = render_icon(size)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    raw = b"".join(b"\x00" + bytes(c for pixel in row for c in pixel) for row in rows)
    write_file(path, b"\x89PNG\r\n\x1a\n" +
               chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
               chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def wordmark(pixels, string, left, top, scale, colour, outline):
    """Draws `string` in the pixel font, each font pixel `scale` pixels square,
    inside a white outline that reaches `outline` pixels from the letters.

    The window's own colour never touches a letter, so the dark letters read on
    light and dark windows alike. Both edges are hard: a pixel is a letter, the
    outline or transparent, never a blend toward the transparent grey that would
    show as a light fringe on a dark window.
    """
    ink = set()
    for i, ch in enumerate(string):
        for gy, line in enumerate(FONT[ch]):
            for gx, bit in enumerate(line):
                if bit == "1":
                    x0, y0 = left + (i * 6 + gx) * scale, top + gy * scale
                    ink.update((x0 + x, y0 + y) for y in range(scale) for x in range(scale))
    reach = math.ceil(outline)
    height, width = len(pixels), len(pixels[0])
    if not all(reach <= x < width - reach and reach <= y < height - reach for x, y in ink):
        raise SystemExit(f"{string!r} and its outline do not fit in the logo")
    for x, y in ink:
        for dy in range(-reach, reach + 1):
            for dx in range(-reach, reach + 1):
                if dx * dx + dy * dy <= outline * outline and pixels[y + dy][x + dx] == TRANSPARENT:
                    pixels[y + dy][x + dx] = WHITE
    for x, y in ink:
        pixels[y][x] = colour


def render_logo():
    width, height = 500, 120
    pixels = [[TRANSPARENT] * width for _ in range(height)]
    # The emblem on the left, opaque where it covers at least half a pixel so
    # that no grey fringe shows against the window.
    size = 104
    for y in range(size):
        for x in range(size):
            colour, cover = emblem(size, x + 0.5, y + 0.5)
            if cover >= 0.5:
                pixels[8 + y][8 + x] = colour

    wordmark(pixels, "VELMOR", 132, 16, 8, NAVY, 3)
    wordmark(pixels, "PASSWORD ENCRYPT", 134, 84, 3, TEAL_BOTTOM, 2)
    return pixels


def write_logo(path, pixels):
    height, width = len(pixels), len(pixels[0])
    palette = [TRANSPARENT]
    index = {TRANSPARENT: 0}
    for row in pixels:
        for colour in row:
            if colour not in index:
                index[colour] = len(palette)
                palette.append(colour)
    if len(palette) > 256:
        raise SystemExit(f"the logo has {len(palette)} colours; 256 fit")
    palette += [(0, 0, 0)] * (256 - len(palette))
    stride = width  # 500 is a multiple of 4: rows need no padding
    data = b"".join(bytes(index[c] for c in row) for row in reversed(pixels))
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, stride * height, 2835, 2835,
                       256, 0)
    offset = 14 + len(info) + len(table)
    head = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    write_file(path, head + info + table + data)


def main(args):
    if args[:1] == ["--png"]:
        if len(args) != 3 or not (args[1].isascii() and args[1].isdigit()) or not 1 <= int(args[1]) <= 1024:
            raise SystemExit("usage: make_art.py --png SIZE FILE (SIZE from 1 to 1024 pixels)")
        write_png(args[2], int(args[1]))
        return
    if len(args) > 1 or args[:1] and args[0].startswith("-"):
        raise SystemExit("usage: make_art.py [FOLDER] | make_art.py --png SIZE FILE")
    out = args[0] if args else HERE
    write_logo(os.path.join(out, "logo.bmp"), render_logo())
    write_ico(os.path.join(out, "main.ico"), [128, 48, 32, 16])
    write_ico(os.path.join(out, "tray.ico"), [16])
    write_file(os.path.join(out, "main.svg"), svg_icon().encode("utf-8"))


if __name__ == "__main__":
    main(sys.argv[1:])
