"""The artwork: what make_art.py draws is what the repository holds, and its
scalable icon shows the same emblem as the icon's images at every size."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

RESOURCES = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "resources"))
SIZES = [256, 128, 64, 48, 32, 16]


def ico_images(path):
    """{size: RGBA bytes, top-down} of a 32-bit ICO file."""
    data = open(path, "rb").read()
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    assert kind == 1, f"{path} is not an icon"
    images = {}
    for i in range(count):
        w, h, _, _, _, bits, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        w, h = w or 256, h or 256
        assert w == h and bits == 32, (w, h, bits)
        pixels = data[offset + 40:offset + 40 + 4 * w * h]
        rows = [pixels[4 * w * y:4 * w * (y + 1)] for y in range(h - 1, -1, -1)]
        images[w] = b"".join(bytes((r[x + 2], r[x + 1], r[x], r[x + 3]))
                             for r in rows for x in range(0, len(r), 4))
    return images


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
            subprocess.run([sys.executable, os.path.join(RESOURCES, "make_art.py"), folder],
                           check=True)
            for name in ("logo.bmp", "main.ico", "tray.ico", "main.svg"):
                with self.subTest(name=name):
                    with open(os.path.join(folder, name), "rb") as drawn, \
                            open(os.path.join(RESOURCES, name), "rb") as held:
                        self.assertTrue(drawn.read() == held.read(),
                                        f"resources/{name} is not what make_art.py draws")

    def test_the_icon_has_every_size_the_desktop_asks_for(self):
        self.assertEqual(sorted(ico_images(os.path.join(RESOURCES, "main.ico")), reverse=True),
                         SIZES)

    def test_the_scalable_icon_is_the_same_emblem_at_every_size(self):
        images = ico_images(os.path.join(RESOURCES, "main.ico"))
        for size in SIZES:
            with self.subTest(size=size):
                drawn = premultiplied(render_svg(os.path.join(RESOURCES, "main.svg"), size))
                held = premultiplied(images[size])
                self.assertEqual(len(drawn), len(held))
                diffs = [abs(a - b) for a, b in zip(drawn, held)]
                # Only the anti-aliased edges may differ, and only a little.
                self.assertLess(sum(diffs) / len(diffs), 4, "mean difference per channel")
                far = sum(d > 32 for d in diffs) / len(diffs)
                self.assertLess(far, 0.01, "channels that differ by more than 32")


if __name__ == "__main__":
    unittest.main()
