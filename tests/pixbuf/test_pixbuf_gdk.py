# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""The loader through gdk-pixbuf's own API (python3-gi), with a private
loaders cache and MIME database: files of every kind sgitool reads, loaded
with Pixbuf.new_from_file and with a PixbufLoader fed in chunks of random
sizes, give the pixels of `sgitool convert --bits 8` (grey spread to RGB, top
row first), and damaged files load as sgitool converts them; saves read
back exactly through the tool; get_file_info reads a
header alone; the limit holds; gdk-pixbuf-thumbnailer, run as the
thumbnailer entry says, makes the thumbnail that scaling the full load gives.

Run as: /usr/bin/python3 test_pixbuf_gdk.py --tool SGITOOL --loader LOADER
        --mime MIME_XML --thumbnailer ENTRY --query-loaders QUERY_LOADERS
        --damaged DIR (SGI files with damage, the check fuzz target's seeds)
"""

import argparse
import json
import os
import random
import shlex
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import pixbuf_environment  # noqa: E402

ARGS = None
SCRATCH = None
ENV = None


def tool(*args, check=True):
    return subprocess.run([ARGS.tool, *map(str, args)], check=check, capture_output=True, text=True)


def read_pam(path):
    """(width, height, depth, samples) of a PAM the tool wrote at 8 bits."""
    data = Path(path).read_bytes()
    end = data.index(b"ENDHDR\n") + 7
    fields = dict(line.split(None, 1) for line in data[:end].decode().splitlines()[1:-1])
    assert fields["MAXVAL"] == "255", fields
    return int(fields["WIDTH"]), int(fields["HEIGHT"]), int(fields["DEPTH"]), data[end:]


def as_pixbuf_samples(depth, samples):
    """What a pixbuf of those samples holds: grey spread to RGB, grey with
    alpha to RGBA."""
    if depth == 1:
        return bytes(v for g in samples for v in (g, g, g))
    if depth == 2:
        out = bytearray()
        for i in range(0, len(samples), 2):
            g, a = samples[i], samples[i + 1]
            out += bytes((g, g, g, a))
        return bytes(out)
    return samples


def pixbuf_samples(pixbuf):
    """The pixbuf's rows without their padding, top row first."""
    w, h, n = pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_n_channels()
    stride = pixbuf.get_rowstride()
    data = pixbuf.read_pixel_bytes().get_data()
    return b"".join(data[y * stride:y * stride + w * n] for y in range(h))


def sgi_file(name, size, channels, bits, raw=False, image_name=None, pattern="photo"):
    """A sample image written by the tool, then given its name (the tool
    chooses channels by some extensions; the name here is only a name)."""
    made = SCRATCH / f"made-{name}.sgi"
    args = ["sample", "--size", size, "--channels", channels, "--bits", bits, "--pattern", pattern]
    if raw:
        args.append("--raw")
    if image_name:
        args += ["--name", image_name]
    tool(*args, made)
    path = SCRATCH / name
    made.replace(path)
    return path


def expected_of(path):
    out = SCRATCH / (path.name + ".expected.pam")
    tool("convert", "--bits", "8", "--to", "pam", path, out)
    w, h, depth, samples = read_pam(out)
    return w, h, depth, as_pixbuf_samples(depth, samples)


# (file name, size, channels, bits per sample, uncompressed): widths 1, odd
# and large, every extension and none.
KINDS = [
    ("one.bw", "1x1", 1, 8, False),
    ("column.sgi", "1x9", 2, 16, True),
    ("odd.rgb", "33x5", 3, 8, False),
    ("odd16.rgba", "33x9", 4, 16, False),
    ("raw16.int", "17x3", 3, 16, True),
    ("raw.inta", "5x4", 4, 8, True),
    ("grey16.sgi", "301x7", 1, 16, False),
    ("wide-no-extension", "2500x3", 3, 8, False),
    ("greyalpha-no-extension", "257x11", 2, 8, False),
]


class Loads(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.files = []
        for name, size, channels, bits, raw in KINDS:
            path = sgi_file(name, size, channels, bits, raw, image_name=f"kind {name}")
            cls.files.append((path, channels, expected_of(path)))

    def check(self, pixbuf, channels, expected, what):
        w, h, depth, samples = expected
        self.assertEqual((pixbuf.get_width(), pixbuf.get_height()), (w, h), what)
        self.assertEqual(pixbuf.get_has_alpha(), channels in (2, 4), what)
        self.assertEqual(pixbuf.get_bits_per_sample(), 8, what)
        self.assertEqual(pixbuf_samples(pixbuf) == samples, True, f"{what}: pixels differ from sgitool's")

    def test_new_from_file(self):
        for path, channels, expected in self.files:
            pixbuf = GdkPixbuf.Pixbuf.new_from_file(str(path))
            self.check(pixbuf, channels, expected, path.name)
            self.assertEqual(pixbuf.get_option("name"), f"kind {path.name}")

    def test_loader_in_random_chunks_with_and_without_a_type(self):
        rng = random.Random(474)
        makers = [("sniffed", GdkPixbuf.PixbufLoader),
                  ("type sgi", lambda: GdkPixbuf.PixbufLoader.new_with_type("sgi")),
                  ("image/x-rgb", lambda: GdkPixbuf.PixbufLoader.new_with_mime_type("image/x-rgb"))]
        for path, channels, expected in self.files:
            data = path.read_bytes()
            for label, make in makers:
                loader = make()
                sizes = []
                at = 0
                while at < len(data):
                    n = rng.randint(1, 2 * 4096 if rng.random() < 0.5 else 17)
                    loader.write(data[at:at + n])
                    sizes.append(n)
                    at += n
                loader.close()
                what = f"{path.name}, {label}, {len(sizes)} chunks"
                self.assertEqual(loader.get_format().get_name(), "sgi", what)
                pixbuf = loader.get_pixbuf()
                self.check(pixbuf, channels, expected, what)
                self.assertEqual(pixbuf.get_option("name"), f"kind {path.name}", what)

    def test_content_types_by_name_and_by_bytes(self):
        for path, _, _ in self.files:
            data = path.read_bytes()[:4096]
            by_name, _ = Gio.content_type_guess(str(path), data)
            self.assertEqual(by_name, "image/x-rgb" if path.suffix == ".rgb" else "image/x-sgi", path.name)
            by_bytes, uncertain = Gio.content_type_guess(None, data)
            self.assertEqual((by_bytes, uncertain), ("image/x-sgi", False), path.name)
        self.assertTrue(Gio.content_type_is_a("image/x-rgb", "image/x-sgi"))


class DamagedFiles(unittest.TestCase):
    def test_what_sgitool_converts_loads_the_same_and_the_rest_fails(self):
        """The check fuzz target's seeds: SGI files with rows and headers of
        every kind of damage and note. Where the filter forgives the damage,
        the pixbuf holds what sgitool converts; where sgitool refuses the
        file, gdk-pixbuf gives a GError in its own domain."""
        loaded = refused = 0
        for path in sorted(Path(ARGS.damaged).iterdir()):
            out = SCRATCH / "damaged.pam"
            converted = tool("convert", "--bits", "8", "--to", "pam", path, out, check=False).returncode == 0
            try:
                pixbuf = GdkPixbuf.Pixbuf.new_from_file(str(path))
            except GLib.Error as e:
                self.assertFalse(converted, f"{path.name}: sgitool converts it, the loader says {e.message}")
                self.assertEqual(e.domain, "gdk-pixbuf-error-quark", path.name)
                refused += 1
                continue
            self.assertTrue(converted, f"{path.name}: the loader loads what sgitool refuses")
            w, h, depth, samples = read_pam(out)
            self.assertEqual((pixbuf.get_width(), pixbuf.get_height()), (w, h), path.name)
            self.assertEqual(pixbuf_samples(pixbuf), as_pixbuf_samples(depth, samples), path.name)
            loaded += 1
        self.assertGreater(loaded, 20)
        self.assertGreater(refused, 20)


class Saves(unittest.TestCase):
    def test_save_reads_back_exactly_through_the_tool(self):
        for alpha in (True, False):
            source = sgi_file(f"save-source-{alpha}.sgi", "91x23", 4 if alpha else 3, 8)
            pixbuf = GdkPixbuf.Pixbuf.new_from_file(str(source))
            for keys, values, storage in (([], [], "rle"), (["compression"], ["none"], "verbatim"),
                                          (["compression", "name"], ["rle", "saved by gdk-pixbuf"], "rle")):
                what = f"alpha {alpha}, options {keys}"
                out = SCRATCH / "saved.sgi"
                pixbuf.savev(str(out), "sgi", keys, values)
                info = json.loads(tool("info", "--json", out).stdout)[0]
                self.assertEqual(info["storage"], storage, what)
                self.assertEqual(info["channels"], 4 if alpha else 3, what)
                self.assertEqual(info["imageName"], dict(zip(keys, values)).get("name", ""), what)
                _, _, depth, samples = read_pam(self.converted(out))
                self.assertEqual(samples, pixbuf_samples(pixbuf), what)
                ok, buffer = pixbuf.save_to_bufferv("sgi", keys, values)
                self.assertTrue(ok)
                self.assertEqual(bytes(buffer), out.read_bytes(), f"{what}: the callback form differs")

    def test_options_copied_from_a_load_keep_the_name(self):
        source = sgi_file("named.rgb", "12x12", 3, 8, image_name="kept through a copy")
        pixbuf = GdkPixbuf.Pixbuf.new_from_file(str(source))
        options = pixbuf.get_options()
        out = SCRATCH / "copied.sgi"
        pixbuf.savev(str(out), "sgi", list(options.keys()), list(options.values()))
        self.assertEqual(json.loads(tool("info", "--json", out).stdout)[0]["imageName"], "kept through a copy")

    def test_unknown_options_are_refused(self):
        fmt = next(f for f in GdkPixbuf.Pixbuf.get_formats() if f.get_name() == "sgi")
        self.assertTrue(fmt.is_writable())
        self.assertTrue(fmt.is_save_option_supported("name"))
        self.assertFalse(fmt.is_save_option_supported("quality"))
        pixbuf = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, 4, 4)
        pixbuf.fill(0x11223300)
        with self.assertRaises(GLib.Error) as caught:
            pixbuf.save_to_bufferv("sgi", ["quality"], ["90"])
        self.assertEqual(caught.exception.code, int(GdkPixbuf.PixbufError.BAD_OPTION))

    @staticmethod
    def converted(path):
        out = SCRATCH / (path.name + ".pam")
        tool("convert", "--to", "pam", path, out)
        return out


class InfoAndLimits(unittest.TestCase):
    def test_file_info_of_a_huge_header_reads_the_header_alone(self):
        # 65535 x 65535 RGBA at 16 bits claimed, and nothing but the header.
        header = bytearray(512)
        struct.pack_into(">HBBHHHH", header, 0, 474, 1, 2, 3, 65535, 65535, 4)
        path = SCRATCH / "huge-header.sgi"
        path.write_bytes(bytes(header))
        fmt, width, height = GdkPixbuf.Pixbuf.get_file_info(str(path))
        self.assertIsNotNone(fmt)
        self.assertEqual((fmt.get_name(), width, height), ("sgi", 65535, 65535))
        with self.assertRaises(GLib.Error) as caught:
            GdkPixbuf.Pixbuf.new_from_file(str(path))
        self.assertEqual(caught.exception.code, int(GdkPixbuf.PixbufError.CORRUPT_IMAGE))

    def test_the_limit_refuses_a_pixbuf_above_it(self):
        path = sgi_file("limited.rgb", "40x40", 3, 8)  # a pixbuf of 4800 bytes
        try:
            os.environ["SGI_PIXBUF_MAX_MEMORY"] = "4799"
            for load in (lambda: GdkPixbuf.Pixbuf.new_from_file(str(path)),
                         lambda: GdkPixbuf.Pixbuf.new_from_file_at_size(str(path), 10, 10)):
                with self.assertRaises(GLib.Error) as caught:
                    load()
                self.assertEqual(caught.exception.code, int(GdkPixbuf.PixbufError.INSUFFICIENT_MEMORY))
                self.assertIn("SGI_PIXBUF_MAX_MEMORY", caught.exception.message)
            os.environ["SGI_PIXBUF_MAX_MEMORY"] = "4800"
            self.assertEqual(GdkPixbuf.Pixbuf.new_from_file(str(path)).get_width(), 40)
        finally:
            del os.environ["SGI_PIXBUF_MAX_MEMORY"]

    def test_a_truncated_file_is_a_corrupt_image(self):
        path = sgi_file("cut.sgi", "30x30", 3, 8)
        data = path.read_bytes()
        path.write_bytes(data[:len(data) - 7])
        with self.assertRaises(GLib.Error) as caught:
            GdkPixbuf.Pixbuf.new_from_file(str(path))
        self.assertEqual(caught.exception.domain, "gdk-pixbuf-error-quark")
        self.assertEqual(caught.exception.code, int(GdkPixbuf.PixbufError.CORRUPT_IMAGE))


class Thumbnailer(unittest.TestCase):
    def test_the_entry_makes_the_scaled_full_load(self):
        entry = dict(line.split("=", 1) for line in Path(ARGS.thumbnailer).read_text().splitlines()
                     if "=" in line)
        self.assertEqual(set(entry["MimeType"].strip(";").split(";")), {"image/x-sgi", "image/x-rgb"})
        source = sgi_file("thumb.rgb", "640x400", 3, 8)
        out = SCRATCH / "thumb.png"
        size = 128
        argv = [{"%s": str(size), "%u": source.as_uri(), "%o": str(out)}.get(a, a)
                for a in shlex.split(entry["Exec"])]
        subprocess.run(argv, check=True, timeout=60, env=os.environ)
        thumb = GdkPixbuf.Pixbuf.new_from_file(str(out))
        full = GdkPixbuf.Pixbuf.new_from_file(str(source))
        self.assertEqual((thumb.get_width(), thumb.get_height()), (128, 80))
        scaled = full.scale_simple(128, 80, GdkPixbuf.InterpType.BILINEAR)
        a, b = pixbuf_samples(thumb), pixbuf_samples(scaled)
        n = thumb.get_n_channels()
        rgb_a = bytes(a[i] for i in range(len(a)) if i % n < 3)
        rgb_b = bytes(b[i] for i in range(len(b)) if i % scaled.get_n_channels() < 3)
        self.assertEqual(rgb_a, rgb_b, "the thumbnail is not the bilinear scaling of the full load")


def main():
    global ARGS, SCRATCH, ENV, GdkPixbuf, Gio, GLib
    parser = argparse.ArgumentParser()
    for option in ("--tool", "--loader", "--mime", "--thumbnailer", "--query-loaders", "--damaged"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    with tempfile.TemporaryDirectory(prefix="sgi-pixbuf-") as scratch:
        SCRATCH = Path(scratch)
        (SCRATCH / "setup").mkdir()
        ENV = pixbuf_environment.make(SCRATCH / "setup", ARGS.loader, ARGS.mime, ARGS.query_loaders)
        os.environ.update(ENV)
        import gi
        gi.require_version("GdkPixbuf", "2.0")
        from gi.repository import GdkPixbuf as _GdkPixbuf, Gio as _Gio, GLib as _GLib
        GdkPixbuf, Gio, GLib = _GdkPixbuf, _Gio, _GLib
        result = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2).result
        sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
