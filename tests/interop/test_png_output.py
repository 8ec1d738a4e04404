# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""Our PNG output read by independent decoders: images of several compression
strips (about a mebibyte of filtered rows each, compressed apart and joined
into one zlib stream), grey, grey with alpha, RGB and RGBA at 8 bits and
grey with alpha and RGB at 16, written by both compressors from run-length
SGI files, must decode sample-exact with the suite's own reader
(Python's zlib and its own unfiltering) and with ImageMagick, and pass
pngcheck, which checks every chunk's CRC and the stream as a whole.

Run as: SGI_TOOL=build/bin/sgitool python3 test_png_output.py
With SGI_REQUIRE_PEERS=1 a missing decoder fails instead of skipping.
"""

import os
import random
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from images import Image, first_difference, read_image, read_png, write_image  # noqa: E402
from peers import Ours, require_peers, run, run_tests  # noqa: E402

IMAGEMAGICK = "/usr/bin/convert"
PNGCHECK = shutil.which("pngcheck") or "/usr/bin/pngcheck"


def strip_image(width, height, channels, seed, maxval=255):
    """Smooth gradients, flat stretches and noise side by side in every row,
    so that each strip holds rows of every filter's liking and long matches
    reach back across strip boundaries; at 16 bits the noise fills both
    bytes of its samples."""
    rng = random.Random(seed)
    n = width * channels
    samples = []
    for y in range(height):
        third = n // 3
        gradient = [(x * 3 + y * 5) * (maxval // 255) % (maxval + 1) for x in range(third)]
        flat = [(y // 64) * 40 * (maxval // 255) % (maxval + 1)] * third
        samples += gradient + flat + [rng.randrange(maxval + 1) for _ in range(n - 2 * third)]
    return Image(width, height, channels, maxval, samples)


# (width, height, channels, maxval): each about 1.2 MiB of filtered rows or more.
IMAGES = [(600, 700, 3, 255), (1100, 1000, 1, 255), (400, 800, 4, 255), (800, 800, 2, 255),
          (500, 450, 3, 65535), (420, 700, 2, 65535)]


class PngOutputTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ours = Ours()
        missing = [what for what, ok in (("SGI_TOOL (sgitool)", cls.ours.available()),
                                         ("ImageMagick", os.access(IMAGEMAGICK, os.X_OK)),
                                         ("pngcheck", os.access(PNGCHECK, os.X_OK))) if not ok]
        if missing:
            message = "missing: " + ", ".join(missing) + " (scripts/setup.sh installs them)"
            if require_peers():
                raise AssertionError(message + "; SGI_REQUIRE_PEERS=1 makes this a failure")
            raise unittest.SkipTest(message)
        root = os.environ.get("SGI_INTEROP_WORKDIR")
        if root:
            cls.workdir = Path(root) / "png_output"
            shutil.rmtree(cls.workdir, ignore_errors=True)
            cls.workdir.mkdir(parents=True)
        else:
            cls.workdir = Path(tempfile.mkdtemp(prefix="sgi-interop-png-"))

    @classmethod
    def tearDownClass(cls):
        if not os.environ.get("SGI_INTEROP_WORKDIR") and hasattr(cls, "workdir"):
            shutil.rmtree(cls.workdir, ignore_errors=True)

    def assert_same(self, expected, actual, what):
        difference = first_difference(expected, actual)
        self.assertIsNone(difference, f"{what}: {difference}")

    def test_independent_decoders_read_our_png_exactly(self):
        for k, (width, height, channels, maxval) in enumerate(IMAGES):
            image = strip_image(width, height, channels, k, maxval)
            name = f"{width}x{height}x{channels}x{maxval}"
            source = self.workdir / f"{name}.pam"
            sgi = self.workdir / f"{name}.sgi"
            write_image(source, image)
            run([self.ours.tool, "convert", source, sgi])
            for options in ([], ["--png-fast"]):
                with self.subTest(image=name, options=options):
                    png = self.workdir / f"{name}{''.join(options)}.png"
                    run([self.ours.tool, "convert", *options, sgi, png])
                    run([PNGCHECK, "-q", png])
                    self.assert_same(image, read_png(png), "the suite's reader")
                    # PGM for grey: ImageMagick writes its PAM files of grey in
                    # colour (of grey with alpha it keeps the two channels).
                    extension = {1: ".pgm", 3: ".ppm"}.get(channels, ".pam")
                    decoded = self.workdir / f"{name}{''.join(options)}.im{extension}"
                    depth = "16" if maxval == 65535 else "8"
                    run([IMAGEMAGICK, png, "-depth", depth, decoded])
                    self.assert_same(image, read_image(decoded), "ImageMagick")


if __name__ == "__main__":
    run_tests()
