"""The artwork: what make_art.py draws is what the repository holds; the
program's icon holds its four sizes; the desktop theme's PNGs, drawn by the
same script as the build draws them, show the same emblem as the scalable icon
and, at the sizes the program's icon has, the same pixels as its images."""
import os
import stat
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

RESOURCES = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "resources"))
MAKE_ART = os.path.join(RESOURCES, "make_art.py")
ICON_SIZES = [128, 48, 32, 16]  # the program's own icon, in the file's order
THEME_SIZES = [256, 128, 64, 48, 32, 16]  # the desktop theme's PNGs


def ico_images(path):
    """[(size, RGBA bytes, top-down)] of a 32-bit ICO file, in the file's order."""
    with open(path, "rb") as f:
        data = f.read()
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    assert kind == 1, f"{path} is not an icon"
    images = []
    for i in range(count):
        w, h, _, _, _, bits, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        w, h = w or 256, h or 256
        header, dib_w, dib_h, _, dib_bits = struct.unpack_from("<IiiHH", data, offset)
        assert (w, bits, header, dib_w, dib_h, dib_bits) == (h, 32, 40, w, 2 * h, 32), \
            f"image {i} is not a 32-bit DIB with its mask"
        pixels = data[offset + 40:offset + 40 + 4 * w * h]
        rows = [pixels[4 * w * y:4 * w * (y + 1)] for y in range(h - 1, -1, -1)]
        images.append((w, b"".join(bytes((r[x + 2], r[x + 1], r[x], r[x + 3]))
                                   for r in rows for x in range(0, len(r), 4))))
    return images


def png_image(path):
    """(width, height, RGBA bytes) of an 8-bit RGBA PNG whose rows are unfiltered,
    as make_art.py writes them; anything else fails."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    chunks, at = {}, 8
    while at < len(data):
        (length,), kind = struct.unpack_from(">I", data, at), data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack_from(">I", data, at + 8 + length)
        assert crc == zlib.crc32(kind + body), f"{path}: bad {kind} checksum"
        chunks[kind] = chunks.get(kind, b"") + body
        at += 12 + length
    assert b"IEND" in chunks, f"{path} is cut short"
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    assert (depth, colour, interlace) == (8, 6, 0), f"{path} is not 8-bit RGBA"
    raw = zlib.decompress(chunks[b"IDAT"])
    stride = 1 + 4 * width
    assert len(raw) == stride * height
    assert all(raw[y * stride] == 0 for y in range(height)), "rows are unfiltered"
    return width, height, b"".join(raw[y * stride + 1:(y + 1) * stride] for y in range(height))


def render_svg(path, size):
    """RGBA bytes of the SVG drawn at `size` pixels by librsvg."""
    with tempfile.TemporaryDirectory() as folder:
        png = os.path.join(folder, "icon.png")
        subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o", png, path],
                       check=True)
        return subprocess.run(["convert", png, "-depth", "8", "rgba:-"], capture_output=True,
                              check=True).stdout


def premultiplied(rgba):
    """Colour times coverage, and coverage: a transparent pixel's colour does not count."""
    return [rgba[i + k] * rgba[i + 3] // 255 if k < 3 else rgba[i + 3]
            for i in range(0, len(rgba), 4) for k in range(4)]


class ArtworkTest(unittest.TestCase):
    def test_make_art_draws_the_files_the_repository_holds(self):
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run([sys.executable, MAKE_ART, folder], check=True)
            for name in ("logo.bmp", "main.ico", "tray.ico", "main.svg"):
                with self.subTest(name=name):
                    with open(os.path.join(folder, name), "rb") as drawn, \
                            open(os.path.join(RESOURCES, name), "rb") as held:
                        self.assertTrue(drawn.read() == held.read(),
                                        f"resources/{name} is not what make_art.py draws")

    def test_the_programs_icon_holds_its_four_sizes_in_order(self):
        images = ico_images(os.path.join(RESOURCES, "main.ico"))
        self.assertEqual([size for size, _ in images], ICON_SIZES)


class ThemeIconTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.pngs = {}
        for size in THEME_SIZES:
            path = os.path.join(cls.folder.name, f"{size}.png")
            # The command the build runs for each of the theme's sizes.
            subprocess.run([sys.executable, MAKE_ART, "--png", str(size), path], check=True)
            cls.pngs[size] = png_image(path)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_each_png_is_its_size(self):
        for size, (width, height, _) in self.pngs.items():
            with self.subTest(size=size):
                self.assertEqual((width, height), (size, size))

    def test_at_the_programs_icon_sizes_the_pngs_are_its_images(self):
        for size, rgba in ico_images(os.path.join(RESOURCES, "main.ico")):
            with self.subTest(size=size):
                self.assertTrue(self.pngs[size][2] == rgba, f"{size} px differs from main.ico")

    def test_the_scalable_icon_is_the_same_emblem_at_every_size(self):
        for size in THEME_SIZES:
            with self.subTest(size=size):
                drawn = premultiplied(render_svg(os.path.join(RESOURCES, "main.svg"), size))
                held = premultiplied(self.pngs[size][2])
                self.assertEqual(len(drawn), len(held))
                diffs = [abs(a - b) for a, b in zip(drawn, held)]
                # Only the anti-aliased edges may differ, and only a little.
                self.assertLess(sum(diffs) / len(diffs), 4, "mean difference per channel")
                far = sum(d > 32 for d in diffs) / len(diffs)
                self.assertLess(far, 0.01, "channels that differ by more than 32")


class UsageTest(unittest.TestCase):
    def test_a_png_that_cannot_be_drawn_or_written_is_refused_and_leaves_nothing(self):
        with tempfile.TemporaryDirectory() as folder:
            target = os.path.join(folder, "icon.png")
            cases = [
                (["--png", "0", target], "usage"),
                (["--png", "-16", target], "usage"),
                (["--png", "1025", target], "usage"),
                (["--png", "\u00b2", target], "usage"),  # a digit to str.isdigit, not to int
                (["--png", "16"], "usage"),
                (["--png", "16", target, "extra"], "usage"),
                (["--svg"], "usage"),
                (["--png", "16", os.path.join(folder, "missing", "icon.png")],
                 "cannot write " + os.path.join(folder, "missing", "icon.png")),
            ]
            # Written by renaming over it, a pipe, a link or a device such as
            # /dev/full would be replaced by a file: each is refused as it stands.
            pipe, link = os.path.join(folder, "pipe"), os.path.join(folder, "link")
            os.mkfifo(pipe)
            os.symlink("/dev/full", link)
            for special in (pipe, link, folder):
                cases.append((["--png", "16", special], f"cannot write {special}: not a regular file"))
            for args, message in cases:
                with self.subTest(args=args):
                    done = subprocess.run([sys.executable, MAKE_ART] + args, capture_output=True,
                                          text=True)
                    self.assertNotEqual(done.returncode, 0)
                    self.assertIn(message, done.stderr)
                    self.assertNotIn("Traceback", done.stderr)
                    self.assertEqual(sorted(os.listdir(folder)), ["link", "pipe"],
                                     "nothing is left behind")
                    self.assertTrue(stat.S_ISFIFO(os.lstat(pipe).st_mode), "the pipe is still one")
                    self.assertEqual(os.readlink(link), "/dev/full", "the link is untouched")


if __name__ == "__main__":
    unittest.main()
