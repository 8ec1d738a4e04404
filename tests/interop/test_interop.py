# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""Interoperability with independent SGI implementations, both ways:

  * our files, run-length and uncompressed, at 8 and 16 bits per sample and
    with 1 to 4 channels (grey with alpha as ZSIZE 2), decoded by each peer
    sample-exact;
  * each peer's files, every variant it writes, decoded by ours sample-exact
    at their own sample size, and, for 16-bit files, equal to the peer's own
    16-bit decoding of them.

What a peer does differently from what was asked is written down per peer as
an expected outcome with its reason, and checked like everything else.

Run as: SGI_TOOL=build/bin/sgitool python3 test_interop.py [PeerTests ...]
With SGI_REQUIRE_PEERS=1 a missing peer fails instead of skipping.
"""

import os
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from fixtures import all_fixtures as fixtures, make_image  # noqa: E402
from images import Image, first_difference, read_image, read_sgi_variant, write_image  # noqa: E402
from peers import PEERS_BY_NAME, Ours, PeerRefused, Variant, require_peers, run, run_tests  # noqa: E402

RLE8, RAW8, RLE16, RAW16 = Variant(True, 8), Variant(False, 8), Variant(True, 16), Variant(False, 16)

# Our 16-bit files are written for fewer sizes than the 8-bit ones: one row
# of one sample, short rows, and rows cut into several items.
SIZES16 = [(1, 7), (3, 5), (129, 3), (300, 9)]


def grey_alpha_fixture(maxval):
    """Grey with alpha: opaque, transparent and partly transparent pixels,
    runs and literals in both channels."""
    return make_image(129, 5, 4, maxval).grey_alpha()


class InteropCase:
    """One peer against ours, mixed into a unittest.TestCase per peer, which
    names the peer and says what it does with each request and which source
    formats it takes."""

    peer_name = None
    # Variants to ask the peer to write, with the channel counts it takes.
    write_requests = [(RLE8, (1, 3, 4)), (RAW8, (1, 3, 4)), (RLE16, (1, 3, 4)), (RAW16, (1, 3, 4))]
    source_extension = ".pam"

    @classmethod
    def setUpClass(cls):
        cls.ours = Ours()
        if not cls.ours.available():
            message = "SGI_TOOL does not name an executable sgitool"
            if require_peers():
                raise AssertionError(message)
            raise unittest.SkipTest(message)
        cls.peer = PEERS_BY_NAME[cls.peer_name]
        if not cls.peer.available():
            message = f"peer {cls.peer_name} is not installed (scripts/setup.sh installs it)"
            if require_peers():
                raise AssertionError(message + "; SGI_REQUIRE_PEERS=1 makes this a failure")
            raise unittest.SkipTest(message)
        root = os.environ.get("SGI_INTEROP_WORKDIR")
        if root:
            cls.workdir = Path(root) / cls.peer_name
            shutil.rmtree(cls.workdir, ignore_errors=True)
            cls.workdir.mkdir(parents=True)
        else:
            cls.workdir = Path(tempfile.mkdtemp(prefix=f"sgi-interop-{cls.peer_name}-"))

    @classmethod
    def tearDownClass(cls):
        if not os.environ.get("SGI_INTEROP_WORKDIR") and hasattr(cls, "workdir"):
            shutil.rmtree(cls.workdir, ignore_errors=True)

    # -- what the peer is expected to do; overridden where a peer departs ----

    def written_variant(self, variant, channels):
        """(STORAGE, BPC) of the file the peer writes for this request."""
        return (1 if variant.rle else 0), variant.bits // 8

    def source_for(self, variant, image):
        """The image given to the peer to write a variant: 16-bit requests get
        a 16-bit source."""
        return image

    def expected_from_peer(self, variant, source):
        """What ours should decode from the peer's file of source: the source
        itself, at its own sample size."""
        return source

    def read16_expected(self, image):
        """What the peer decodes, asked for 16 bits, from our 16-bit file of image."""
        return image

    # Whether the peer decodes its own 16-bit files at 16 bits, so that its
    # decoding can judge ours.
    decodes_own_16bit = True

    def expected_check_notes(self, header):
        """The kinds of the notes that `sgitool check` gives on a file the
        peer wrote with this header, in check's order: none by default."""
        return []

    # What the peer writes for grey with alpha: "rgba" (grey spread to RGB,
    # alpha kept), "two channels" (ZSIZE 2) or "refused".
    grey_alpha_outcome = "rgba"

    # What the peer makes of our grey with alpha (ZSIZE 2): "exact", "grey"
    # (the alpha channel dropped) or "refused".
    reads_grey_alpha = "exact"

    # -- helpers ---------------------------------------------------------------

    def save_source(self, name, image, extension=None):
        path = self.workdir / f"{name}{extension or self.source_extension}"
        write_image(path, image)
        return path

    def assert_same(self, expected, actual, what):
        difference = first_difference(expected, actual)
        self.assertIsNone(difference, f"{what}: {difference}")

    # -- the two directions ----------------------------------------------------

    def test_peer_reads_our_files(self):
        """Ours writes every fixture run-length and uncompressed at its own
        depth, plus the depth conversions of grey to RGB and RGB to RGBA, and
        16-bit fixtures at 16 bits; the peer must decode each to the fixture's
        samples (at 16 bits, to what read16_expected says)."""
        cases = []
        for name, image in fixtures():
            for variant in (RLE8, RAW8):
                cases.append((name, image, variant, None, image))
        for name, image in fixtures(channel_counts=(1, 3)):
            target = 3 if image.channels == 1 else 4
            for variant in (RLE8, RAW8):
                cases.append((name, image, variant, 8 * target, image.with_channels(target)))
        for name, image in fixtures(65535, sizes=SIZES16):
            for variant in (RLE16, RAW16):
                cases.append((name, image, variant, None, self.read16_expected(image)))
        for name, image, variant, depth, expected in cases:
            label = f"{name} {variant.name}" + (f" depth {depth}" if depth else "")
            with self.subTest(label):
                source = self.save_source(f"{name}.src{image.maxval}", image, ".pam")
                sgi = self.workdir / f"{name}.ours.{variant.name}.d{depth or 0}.sgi"
                self.ours.write_sgi(source, sgi, variant, depth)
                header = read_sgi_variant(sgi)
                self.assertEqual((header.storage, header.bytes_per_sample, header.channels, header.pixmax),
                                 (int(variant.rle), variant.bits // 8, depth // 8 if depth else image.channels,
                                  image.maxval), f"{label}: our header")
                decoded = self.peer.read_sgi(sgi, self.workdir, header.channels, variant.bits)
                self.assert_same(expected, decoded,
                                 f"{label}: {self.peer_name} reading our file")

    def test_ours_reads_peer_files(self):
        """The peer writes every fixture in every variant it is asked for; the
        file's header must be the variant expected of this peer, and ours must
        decode it to the expected pixels."""
        seen = set()
        written = {}
        for variant, channel_counts in self.write_requests:
            maxval = 65535 if variant.bits == 16 else 255
            for name, image in fixtures(maxval, channel_counts):
                label = f"{name} {variant.name}"
                with self.subTest(label):
                    image = self.source_for(variant, image)
                    source = self.save_source(f"{name}.src{image.maxval}", image)
                    sgi = self.workdir / f"{name}.{self.peer_name}.{variant.name}.sgi"
                    self.peer.write_sgi(source, sgi, variant)
                    header = read_sgi_variant(sgi)
                    self.assertEqual(
                        (header.storage, header.bytes_per_sample, header.channels,
                         header.width, header.height),
                        self.written_variant(variant, image.channels) + (
                            image.channels, image.width, image.height),
                        f"{label}: header of {self.peer_name}'s file")
                    seen.add((header.storage, header.bytes_per_sample, header.channels))
                    written[str(sgi)] = header
                    decoded = self.ours.read_sgi(sgi, self.workdir)
                    self.assert_same(self.expected_from_peer(variant, image), decoded,
                                     f"{label}: ours reading {self.peer_name}'s file")
                    if header.bytes_per_sample == 2 and self.decodes_own_16bit:
                        # The peer's decoding, with its own limits (read16_expected).
                        theirs = self.peer.read_sgi(sgi, self.workdir, header.channels, 16)
                        self.assert_same(self.read16_expected(decoded), theirs,
                                         f"{label}: ours against {self.peer_name}'s own 16-bit decoding")
        self.assertTrue(seen, "the peer wrote no file")
        # info describes every one of them: the header's fields as the suite's
        # own reader sees them, and the filter's 8-bit description beside them.
        descriptions = self.ours.info(list(written))
        self.assertEqual(sorted(d["file"] for d in descriptions), sorted(written))
        for described in descriptions:
            header = written[described["file"]]
            with self.subTest(f"info {Path(described['file']).name}"):
                self.assertEqual(
                    (described["storage"], described["bytesPerSample"], described["dimension"],
                     described["width"], described["height"], described["channels"],
                     described["pixmin"], described["pixmax"], described["colormap"]),
                    ("rle" if header.rle else "verbatim", header.bytes_per_sample, header.dimension,
                     header.width, header.height, header.channels, header.pixmin, header.pixmax,
                     header.colormap))
                filter_info = described["fltInfo"]
                self.assertEqual(
                    (filter_info["format"], filter_info["compression"], filter_info["width"],
                     filter_info["height"], filter_info["bitsPerPixel"]),
                    (143 if header.rle else 142, "Run Length" if header.rle else "None",
                     header.width, header.height, 8 * header.channels))
        # check finds no damage in any of them, and exactly the notes expected
        # of this peer.
        exit_code, checked = self.ours.check(list(written))
        for record in checked:
            header = written[record["file"]]
            with self.subTest(f"check {Path(record['file']).name}"):
                self.assertEqual([(f["severity"], f["kind"]) for f in record["findings"]],
                                 [("note", kind) for kind in self.expected_check_notes(header)],
                                 record["findings"])
        self.assertEqual(exit_code, 0, "check exits 0 on files with no damage")

    def test_peer_writes_grey_with_alpha(self):
        """Each peer's way with grey and alpha is its expected outcome; ours
        reads what it writes, the four-channel form and ZSIZE 2 alike, to the
        very samples."""
        image = grey_alpha_fixture(255)
        extension = ".pam" if self.source_extension == ".pnm" else self.source_extension
        source = self.save_source("grey-alpha", image, extension)
        sgi = self.workdir / f"grey-alpha.{self.peer_name}.sgi"
        if self.grey_alpha_outcome == "refused":
            with self.assertRaises(PeerRefused):
                self.peer.write_sgi(source, sgi, RLE8)
            return
        self.peer.write_sgi(source, sgi, RLE8)
        header = read_sgi_variant(sgi)
        expected = image if self.grey_alpha_outcome == "two channels" else image.with_channels(4)
        self.assertEqual(header.channels, expected.channels)
        self.assert_same(expected, self.ours.read_sgi(sgi, self.workdir),
                         f"ours reading {self.peer_name}'s grey with alpha")

    def test_peer_reads_our_grey_with_alpha(self):
        """Ours writes grey with alpha as ZSIZE 2 (DIMENSION 3), at 8 and 16
        bits, run-length and uncompressed; what the peer reads of it is its
        expected outcome (reads_grey_alpha)."""
        for variant in (RLE8, RAW8, RLE16, RAW16):
            image = grey_alpha_fixture(65535 if variant.bits == 16 else 255)
            with self.subTest(variant.name):
                source = self.save_source(f"grey-alpha-{variant.bits}", image, ".pam")
                sgi = self.workdir / f"grey-alpha.ours.{variant.name}.sgi"
                self.ours.write_sgi(source, sgi, variant)
                header = read_sgi_variant(sgi)
                self.assertEqual((header.channels, header.dimension, header.bytes_per_sample, header.storage),
                                 (2, 3, variant.bits // 8, int(variant.rle)))
                if self.reads_grey_alpha == "refused":
                    with self.assertRaises(PeerRefused):
                        self.peer.read_sgi(sgi, self.workdir, 2, variant.bits)
                    continue
                expected = image if self.reads_grey_alpha == "exact" else image.drop_alpha()
                if variant.bits == 16:
                    expected = self.read16_expected(expected)
                self.assert_same(expected, self.peer.read_sgi(sgi, self.workdir, 2, variant.bits),
                                 f"{self.peer_name} reading our grey with alpha")


# ---------------------------------------------------------------------------


class ImageMagickTests(InteropCase, unittest.TestCase):
    peer_name = "ImageMagick"
    # Expected: ImageMagick reads ZSIZE 2 as grey alone; the alpha channel is
    # not read.
    reads_grey_alpha = "grey"

    def read16_expected(self, image):
        # Expected: in a one-channel file of two-byte samples, ImageMagick
        # reads the largest sample, 65535, as 0 (its own files alike); every
        # other sample, and every sample of colour files, as stored.
        if image.channels == 1:
            return Image(image.width, image.height, 1, image.maxval,
                         [0 if v == 65535 else v for v in image.samples])
        return image

    def written_variant(self, variant, channels):
        # Expected: ImageMagick writes two-byte samples only uncompressed; a
        # request for run-length output at 16 bits gives STORAGE 0.
        if variant.bits == 16:
            return 0, 2
        return super().written_variant(variant, channels)


class GraphicsMagickTests(InteropCase, unittest.TestCase):
    peer_name = "GraphicsMagick"

    def written_variant(self, variant, channels):
        # Expected: GraphicsMagick writes one-byte samples only; -depth 16 is
        # not honoured by its SGI writer.
        return (1 if variant.rle else 0), 1

    def expected_from_peer(self, variant, source):
        # Expected: a 16-bit source is brought to one byte by truncation,
        # v // 257, where ours would round two-byte samples.
        if source.maxval == 65535:
            return Image(source.width, source.height, source.channels, 255,
                         [v // 257 for v in source.samples])
        return source

    def read16_expected(self, image):
        # Expected: a one-channel file of two-byte samples is read into red
        # alone, green and blue 0 (read_sgi takes it out as PPM to show it).
        if image.channels == 1:
            return Image(image.width, image.height, 3, image.maxval,
                         [c for v in image.samples for c in (v, 0, 0)])
        return image

    # Expected: GraphicsMagick refuses ZSIZE 2 ("Improper image header").
    reads_grey_alpha = "refused"


class NetpbmTests(InteropCase, unittest.TestCase):
    peer_name = "netpbm"
    # Expected: pnmtosgi takes PGM and PPM only.
    grey_alpha_outcome = "refused"
    # pnmtosgi takes PGM and PPM only (see test_refuses_alpha).
    write_requests = [(RLE8, (1, 3)), (RAW8, (1, 3)), (RLE16, (1, 3)), (RAW16, (1, 3))]
    source_extension = ".pnm"

    def save_source(self, name, image, extension=None):
        if extension is None:
            extension = {1: ".pgm", 3: ".ppm"}[image.channels]
        return super().save_source(name, image, extension)

    def test_refuses_alpha(self):
        """Expected: pnmtosgi writes no four-channel file (it takes PGM/PPM
        only), and sgitopnm gives only the colour channels of a four-channel
        file unless the fourth is asked for by number."""
        image = make_image(3, 5, 4)
        source = self.save_source("alpha", image, ".pam")
        with self.assertRaises(PeerRefused):
            self.peer.write_sgi(source, self.workdir / "alpha.netpbm.sgi", RLE8)
        sgi = self.workdir / "alpha.ours.sgi"
        self.ours.write_sgi(source, sgi, RLE8)
        colour_only = self.workdir / "alpha.colour.pnm"
        colour_only.write_bytes(run(["sgitopnm", sgi]).stdout)
        self.assert_same(image.drop_alpha(), read_image(colour_only), "sgitopnm without -channel")


class PillowTests(InteropCase, unittest.TestCase):
    peer_name = "Pillow"
    # Expected: Pillow's SGI writer does not take its grey-with-alpha mode,
    # and its reader refuses ZSIZE 2 ("Unsupported SGI image mode").
    grey_alpha_outcome = "refused"
    reads_grey_alpha = "refused"
    # Expected: Pillow opens two-byte samples as 8-bit images (below), so its
    # decoding cannot judge ours at 16 bits.
    decodes_own_16bit = False
    source_extension = ".png"

    def read16_expected(self, image):
        # Expected: two-byte samples are read at 8 bits by their high byte,
        # v >> 8 (not rounded).
        return Image(image.width, image.height, image.channels, 255, [v >> 8 for v in image.samples])

    def written_variant(self, variant, channels):
        # Expected: Pillow's SGI writer writes uncompressed files only and
        # takes no compression option; bpc=2 gives two-byte samples.
        return 0, variant.bits // 8

    def source_for(self, variant, image):
        # Pillow opens 16-bit colour PNGs as 8-bit images, and its SGI writer
        # refuses its 16-bit grey mode, so two-byte files are written from
        # 8-bit sources.
        return image.to_8bit()

    def expected_check_notes(self, header):
        # Expected: Pillow's two-byte samples (v × 256) lie above the PIXMAX of
        # 255 that it leaves in the header.
        return ["above-pixmax"] if header.bytes_per_sample == 2 else []

    def expected_from_peer(self, variant, source):
        # Expected: with bpc=2 Pillow stores each 8-bit sample v as v × 256
        # (v in the high byte, PIXMAX left at 255), not as v × 257; ours keeps
        # the two bytes as stored.
        if variant.bits == 16:
            return Image(source.width, source.height, source.channels, 65535,
                         [v * 256 for v in source.samples])
        return source


class OpenImageIOTests(InteropCase, unittest.TestCase):
    peer_name = "OpenImageIO"
    # Expected: oiiotool keeps the two channels, ZSIZE 2.
    grey_alpha_outcome = "two channels"
    source_extension = ".png"

    def written_variant(self, variant, channels):
        # Expected: oiiotool writes uncompressed SGI files only; --compression
        # rle is accepted and not honoured.
        return 0, variant.bits // 8

    def test_alpha_taken_as_premultiplied(self):
        """Expected: OpenImageIO takes SGI colour as premultiplied by alpha.
        A PNG (unpremultiplied) written to SGI without --no-autopremult stores
        colour c of alpha a as c × a // 255; an SGI file exported to PNG has
        each colour c of alpha a > 0 divided back, min(255, c × 255 // a), and
        a = 0 leaves c as it is. The rest of the suite avoids both: it writes
        with --no-autopremult and reads colour and alpha as separate channel
        sets, which carry the samples as stored."""
        image = make_image(129, 5, 4)
        s = image.samples
        premultiplied, unpremultiplied = [], []
        for i in range(0, len(s), 4):
            a = s[i + 3]
            premultiplied += [c * a // 255 for c in s[i:i + 3]] + [a]
            unpremultiplied += [min(255, c * 255 // a) if a else c for c in s[i:i + 3]] + [a]
        self.assertNotEqual(premultiplied, s, "the fixture has partly transparent colour")

        png = self.save_source("premultiplied", image, ".png")
        theirs = self.workdir / "premultiplied.oi.sgi"
        run([self.peer.program, png, "-o", theirs])
        self.assert_same(Image(image.width, image.height, 4, 255, premultiplied),
                         self.ours.read_sgi(theirs, self.workdir), "oiiotool PNG to SGI, read by ours")

        source = self.save_source("premultiplied", image, ".pam")
        sgi = self.workdir / "premultiplied.ours.sgi"
        self.ours.write_sgi(source, sgi, RLE8)
        exported = self.workdir / "premultiplied.oi.png"
        run([self.peer.program, sgi, "-o", exported])
        self.assert_same(Image(image.width, image.height, 4, 255, unpremultiplied),
                         read_image(exported), "our SGI exported to PNG by oiiotool")


if __name__ == "__main__":
    run_tests()
