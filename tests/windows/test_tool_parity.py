# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""sgitool.exe under Wine against the Linux build's sgitool, on the same inputs.

Every conversion of the table below runs through both tools, each in a folder
of its own holding the same inputs; the files they write must be the same
bytes, and so must what `info` and `info --json` print. Then what only the
Windows side shows: names outside any ANSI code page, an existing output
replaced, a failed conversion that leaves nothing behind, and Ctrl-C in the
middle of a conversion (SIGINT to the Wine process, which Wine delivers to the
program as the console's Ctrl-C) removing the temporary file, a temporary
left by a killed conversion removed by the next run towards its target, and
that of a conversion still running left alone.

Run as: SGI_WINDOWS_TOOL=bin/sgitool.exe SGI_LINUX_TOOL=.../bin/sgitool \
        python3 test_tool_parity.py
with a Wine prefix and server set up (scripts/test-windows.sh does it). Without
SGI_LINUX_TOOL the suite skips, unless SGI_REQUIRE_LINUX_TOOL=1.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

WINE = os.environ.get("SGI_WINE", "/usr/lib/wine/wine64")

# Sample inputs: (file, sgitool sample options). Odd widths put runs and
# literals across the 127-byte item limit and rows of one sample.
SAMPLES = [
    ("grey-photo.png", ["--size", "129x7", "--channels", "1", "--pattern", "photo"]),
    ("grey-graphic.png", ["--size", "300x5", "--channels", "1", "--pattern", "graphic"]),
    ("rgb-photo.png", ["--size", "127x9", "--channels", "3", "--pattern", "photo"]),
    ("rgb-graphic.png", ["--size", "255x4", "--channels", "3", "--pattern", "graphic"]),
    ("rgba-photo.png", ["--size", "128x6", "--channels", "4", "--pattern", "photo"]),
    ("rgba-graphic.png", ["--size", "3x3", "--channels", "4", "--pattern", "graphic"]),
    ("one.png", ["--size", "1x1", "--channels", "3"]),
    ("sample-rle.sgi", ["--size", "200x8", "--channels", "4", "--pattern", "graphic"]),
    ("sample-raw.sgi", ["--size", "200x8", "--channels", "3", "--raw"]),
]



def ramp_pam(width, height, maxval):
    """Grey rows, each the one above moved by a pixel: PNG output compresses
    them with a search as well as with runs (the strips whose runs take
    between a 64th and a third of their bytes)."""
    samples = [((x + y) % width) * maxval // (width - 1) for y in range(height) for x in range(width)]
    body = bytes(samples) if maxval < 256 else b"".join(v.to_bytes(2, "big") for v in samples)
    head = f"P7\nWIDTH {width}\nHEIGHT {height}\nDEPTH 1\nMAXVAL {maxval}\nTUPLTYPE GRAYSCALE\nENDHDR\n"
    return head.encode() + body


# Inputs the suite writes itself, the same bytes into both folders.
WRITTEN = [("ramp8.pam", ramp_pam(300, 300, 255)), ("ramp16.pam", ramp_pam(621, 200, 65535))]

# Conversions: (case, arguments, outputs). Later rows use the outputs of
# earlier ones as inputs, so each format is read as well as written.
CONVERSIONS = [
    ("PNG grey -> SGI run-length", ["convert", "grey-photo.png", "grey.bw"], ["grey.bw"]),
    ("PNG grey -> SGI uncompressed", ["convert", "--raw", "grey-graphic.png", "grey-raw.bw"], ["grey-raw.bw"]),
    ("PNG RGB -> SGI run-length", ["convert", "rgb-photo.png", "rgb.rgb"], ["rgb.rgb"]),
    ("PNG RGB -> SGI uncompressed", ["convert", "--raw", "rgb-graphic.png", "rgb-raw.rgb"], ["rgb-raw.rgb"]),
    ("PNG RGBA -> SGI run-length", ["convert", "rgba-photo.png", "rgba.rgba"], ["rgba.rgba"]),
    ("PNG RGBA -> SGI uncompressed", ["convert", "--raw", "rgba-graphic.png", "rgba-raw.rgba"], ["rgba-raw.rgba"]),
    ("PNG 1x1 -> SGI", ["convert", "one.png", "one.sgi"], ["one.sgi"]),
    ("grey -> RGB (--depth 24)", ["convert", "--depth", "24", "grey-photo.png", "grey24.sgi"], ["grey24.sgi"]),
    ("RGB -> RGBA (--depth 32)", ["convert", "--depth", "32", "rgb-photo.png", "rgb32.sgi"], ["rgb32.sgi"]),
    ("RGBA -> grey (--depth 8)", ["convert", "--depth", "8", "--raw", "rgba-photo.png", "rgba8.bw"], ["rgba8.bw"]),
    ("SGI run-length -> PNG", ["convert", "rgba.rgba", "rgba-back.png"], ["rgba-back.png"]),
    ("SGI uncompressed -> PNG", ["convert", "grey-raw.bw", "grey-back.png"], ["grey-back.png"]),
    ("8-bit ramp -> PNG (runs and a search)", ["convert", "ramp8.pam", "ramp8.png"], ["ramp8.png"]),
    ("16-bit ramp -> PNG (runs and a search)", ["convert", "ramp16.pam", "ramp16.png"], ["ramp16.png"]),
    ("SGI -> PNG on 3 threads (-j 3)", ["convert", "-j", "3", "rgb.rgb", "rgb-j3.png"], ["rgb-j3.png"]),
    ("SGI -> PPM", ["convert", "rgb.rgb", "rgb.ppm"], ["rgb.ppm"]),
    ("SGI -> PGM", ["convert", "rgb-raw.rgb", "rgb.pgm"], ["rgb.pgm"]),
    ("SGI -> PAM", ["convert", "rgba-raw.rgba", "rgba.pam"], ["rgba.pam"]),
    ("SGI grey -> PNM", ["convert", "grey.bw", "grey.pnm"], ["grey.pnm"]),
    ("PPM -> SGI run-length", ["convert", "rgb.ppm", "from-ppm.sgi"], ["from-ppm.sgi"]),
    ("PGM -> SGI uncompressed", ["convert", "--raw", "rgb.pgm", "from-pgm.sgi"], ["from-pgm.sgi"]),
    ("PAM -> SGI run-length", ["convert", "rgba.pam", "from-pam.sgi"], ["from-pam.sgi"]),
    ("SGI uncompressed -> SGI run-length", ["convert", "sample-raw.sgi", "raw-to-rle.sgi"], ["raw-to-rle.sgi"]),
    ("SGI run-length -> SGI uncompressed", ["convert", "--raw", "sample-rle.sgi", "rle-to-raw.sgi"], ["rle-to-raw.sgi"]),
    ("SGI with an image name (--name)", ["convert", "--name", "caf\u00e9 au lait", "rgb.ppm", "named.sgi"], ["named.sgi"]),
    ("a named sample", ["sample", "--size", "5x4", "--name", "sample name", "named-sample.sgi"], ["named-sample.sgi"]),
    ("batch to PPM on 4 threads",
     ["convert", "--to", "ppm", "-o", "batch", "-j", "4", "rgb.rgb", "rgba.rgba", "grey.bw", "one.sgi"],
     ["batch/rgb.ppm", "batch/rgba.ppm", "batch/grey.ppm", "batch/one.ppm"]),
    ("batch to SGI into nested folders",
     ["convert", "--to", "sgi", "-o", "out/a/b", "rgb.ppm", "rgba.pam"], ["out/a/b/rgb.sgi", "out/a/b/rgba.sgi"]),
]

# Printed text that must match: (case, arguments, with a truncated file made first).
PRINTS = [
    ("info", ["info", "rgb.rgb", "grey-raw.bw", "rgba.rgba", "named.sgi"]),
    ("info --json, several files", ["info", "--json", "rgb.rgb", "one.sgi", "sample-raw.sgi", "named.sgi"]),
    ("info --json, not SGI and truncated", ["info", "--json", "rgb.ppm", "cut.sgi", "missing.sgi"]),
    ("info --json-lines --tables", ["info", "--json-lines", "--tables", "rgba.rgba", "one.sgi"]),
    ("check, sound and damaged files", ["check", "rgb.rgb", "sample-raw.sgi", "cut.sgi"]),
    ("check --json", ["check", "--json", "rgba.rgba", "cut.sgi"]),
    ("compare, equal samples", ["compare", "rgb.rgb", "rgb.ppm"]),
    ("compare, different images", ["compare", "rgb.rgb", "rgba.rgba"]),
    ("a truncated file's conversion", ["convert", "cut.sgi", "cut.png"]),
    ("an unknown output format", ["convert", "rgb.rgb", "rgb.xyz"]),
]


def require_linux_tool():
    return os.environ.get("SGI_REQUIRE_LINUX_TOOL") == "1"


class Tool:
    """One sgitool, run in a folder; output goes to files, never to pipes: a
    Wine program's pipe can stay open until the persistent server ends."""

    def __init__(self, command):
        self.command = command

    def run(self, args, cwd, stdin=None):
        """stdin: a file of cwd to read standard input from (else none)."""
        out, err = cwd / ".stdout", cwd / ".stderr"
        with open(out, "wb") as o, open(err, "wb") as e, \
                open(cwd / stdin if stdin else os.devnull, "rb") as i:
            code = subprocess.call(self.command + args, cwd=cwd, stdout=o, stderr=e, stdin=i, timeout=120)
        result = (code, out.read_bytes(), err.read_bytes())
        out.unlink()
        err.unlink()
        return result


class ToolParity(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        windows = os.environ.get("SGI_WINDOWS_TOOL", "")
        linux = os.environ.get("SGI_LINUX_TOOL", "")
        if not windows or not os.path.isfile(windows):
            raise AssertionError("SGI_WINDOWS_TOOL does not name sgitool.exe")
        if not linux or not os.access(linux, os.X_OK):
            message = "SGI_LINUX_TOOL does not name the Linux build's sgitool"
            if require_linux_tool():
                raise AssertionError(message)
            raise unittest.SkipTest(message)
        cls.windows = Tool([WINE, windows])
        cls.linux = Tool([linux])
        cls.root = Path(tempfile.mkdtemp(prefix="sgi-tool-parity-"))
        cls.win_dir, cls.lin_dir = cls.root / "windows", cls.root / "linux"
        cls.win_dir.mkdir()
        cls.lin_dir.mkdir()

    @classmethod
    def tearDownClass(cls):
        if os.environ.get("SGI_KEEP_PARITY_FILES") != "1":
            shutil.rmtree(cls.root, ignore_errors=True)
        else:
            print(f"files kept in {cls.root}", file=sys.stderr)

    def both(self, args, stdin=None):
        return self.linux.run(args, self.lin_dir, stdin), self.windows.run(args, self.win_dir, stdin)

    def leftovers(self, folder):
        """Temporary files of the tool's that were not cleaned up."""
        return sorted(str(p.relative_to(folder)) for p in folder.rglob("*.sgitool-*"))

    def test_1_samples_are_the_same_bytes(self):
        for name, options in SAMPLES:
            with self.subTest(sample=name):
                (lc, _, le), (wc, _, we) = self.both(["sample"] + options + [name])
                self.assertEqual((lc, wc), (0, 0), (le, we))
                self.assertEqual((self.lin_dir / name).read_bytes(), (self.win_dir / name).read_bytes())

    def test_2_conversions_give_the_same_bytes(self):
        for name, data in WRITTEN:
            for folder in (self.lin_dir, self.win_dir):
                (folder / name).write_bytes(data)
        rows = []
        for case, args, outputs in CONVERSIONS:
            with self.subTest(case=case):
                (lc, lo, le), (wc, wo, we) = self.both(args)
                self.assertEqual(lc, 0, le)
                self.assertEqual(wc, 0, we)
                self.assertEqual(wo, lo)
                for output in outputs:
                    lin, win = self.lin_dir / output, self.win_dir / output
                    self.assertTrue(win.is_file(), f"sgitool.exe wrote no {output}")
                    same = lin.read_bytes() == win.read_bytes()
                    rows.append((case, output, lin.stat().st_size, "same bytes" if same else "DIFFERENT"))
                    self.assertTrue(same, f"{output} differs between the two builds")
        self.assertEqual(self.leftovers(self.win_dir), [])
        print("\n" + "\n".join(f"  {c:<40} {o:<22} {n:>8} bytes  {s}" for c, o, n, s in rows), file=sys.stderr)

    def test_3_printed_text_is_the_same(self):
        for folder in (self.lin_dir, self.win_dir):
            data = (self.lin_dir / "rgb.rgb").read_bytes()
            (folder / "cut.sgi").write_bytes(data[: len(data) // 2])
        for case, args in PRINTS:
            with self.subTest(case=case):
                linux, windows = self.both(args)
                self.assertEqual(windows, linux)
        self.assertFalse((self.win_dir / "cut.png").exists())

    def test_4_names_outside_the_ansi_code_page_round_trip(self):
        # Latin with accents, CJK, and a character outside the 16-bit plane.
        name = "gr\u00fc\u00dfe-\u65e5\u672c-\U0001D11E"
        shutil.copy(self.win_dir / "rgb-photo.png", self.win_dir / f"{name}.png")
        shutil.copy(self.lin_dir / "rgb-photo.png", self.lin_dir / f"{name}.png")
        steps = [["convert", f"{name}.png", f"{name}.sgi"],
                 ["convert", f"{name}.sgi", f"{name}-\u00e9.ppm"],
                 ["info", "--json", f"{name}.sgi"]]
        for args in steps:
            with self.subTest(step=" ".join(args)):
                linux, windows = self.both(args)
                self.assertEqual(windows[0], 0, windows[2].decode("utf-8", "replace"))
                self.assertEqual(windows, linux)
        for produced in (f"{name}.sgi", f"{name}-\u00e9.ppm"):
            self.assertEqual((self.win_dir / produced).read_bytes(), (self.lin_dir / produced).read_bytes())

    def test_5_an_existing_output_is_replaced(self):
        # rename() refuses an existing target on Windows; the tool must not.
        target = self.win_dir / "replaced.sgi"
        target.write_bytes(b"an older file, longer than nothing" * 100)
        code, _, err = self.windows.run(["convert", "rgb-photo.png", "replaced.sgi"], self.win_dir)
        self.assertEqual(code, 0, err)
        self.assertEqual(target.read_bytes(), (self.lin_dir / "rgb.rgb").read_bytes())
        self.assertEqual(self.leftovers(self.win_dir), [])

    def test_6_a_failed_conversion_leaves_nothing_behind(self):
        data = (self.win_dir / "rgb.rgb").read_bytes()
        (self.win_dir / "broken.sgi").write_bytes(data[:-1])
        kept = b"the target before the failed conversion"
        (self.win_dir / "kept.png").write_bytes(kept)
        for output, before in (("fresh.png", None), ("kept.png", kept), ("fresh.sgi", None)):
            with self.subTest(output=output):
                code, _, err = self.windows.run(["convert", "broken.sgi", output], self.win_dir)
                self.assertEqual(code, 1)
                self.assertIn(b"broken.sgi", err)
                target = self.win_dir / output
                if before is None:
                    self.assertFalse(target.exists())
                else:
                    self.assertEqual(target.read_bytes(), before)
                self.assertEqual(self.leftovers(self.win_dir), [])

    def test_9_b_a_stream_is_held_no_further_than_its_image(self):
        # Standard input is read as a stream, even from a file: the image,
        # then a mebibyte of zeros that neither tool may take into its spool;
        # and a table naming a row 4 GiB away, refused before it is copied.
        for folder in (self.lin_dir, self.win_dir):
            image = (self.lin_dir / "sample-rle.sgi").read_bytes()
            (folder / "stream.in").write_bytes(image + bytes(1 << 20))
            far = bytearray(image)
            far[512:516] = (0xFFFFFF00).to_bytes(4, "big")
            (folder / "far.in").write_bytes(bytes(far) + bytes(1 << 20))
        # (case, arguments, standard input, output, exit code)
        cases = [
            ("info --json of a stream", ["info", "--json", "-"], "stream.in", None, 0),
            ("check of a stream", ["check", "--json", "-"], "stream.in", None, 0),
            ("a stream converted", ["convert", "-", "--to", "ppm", "stream.ppm"], "stream.in", "stream.ppm", 0),
            ("past --max-spool", ["convert", "--max-spool", "600", "-", "--to", "ppm", "spool.ppm"], "stream.in",
             "spool.ppm", 1),
            ("a row 4 GiB away", ["convert", "-", "--to", "ppm", "far.ppm"], "far.in", "far.ppm", 1),
        ]
        for case, args, stdin, output, code in cases:
            with self.subTest(case=case):
                linux, windows = self.both(args, stdin)
                self.assertEqual(linux[0], code, linux[2])
                self.assertEqual(windows, linux)
                if output and code == 0:
                    self.assertEqual((self.win_dir / output).read_bytes(), (self.lin_dir / output).read_bytes())
                elif output:
                    self.assertFalse((self.win_dir / output).exists())
        self.assertEqual(self.leftovers(self.win_dir), [])

    def large_input(self):
        """An input large enough that the conversion is still running when
        its temporary file has appeared: 8192 x 8192 RGB, 192 MiB."""
        width, height = 8192, 8192
        source = self.win_dir / "large.ppm"
        row = bytes((x * 7) % 251 for x in range(3 * width))
        with open(source, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (width, height))
            for _ in range(height):
                f.write(row)
        return source

    def start_large(self, log_name):
        """The large conversion started, once its temporary file is there."""
        log = open(self.win_dir / log_name, "wb")
        tool = subprocess.Popen(self.windows.command + ["convert", "large.ppm", "large.sgi"],
                                cwd=self.win_dir, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        log.close()
        deadline = time.monotonic() + 60
        while not self.leftovers(self.win_dir) and tool.poll() is None and time.monotonic() < deadline:
            time.sleep(0.002)
        self.assertIsNone(tool.poll(), "the conversion ended before it could be interrupted")
        return tool

    def test_7_ctrl_c_removes_the_temporary_file(self):
        source = self.large_input()
        try:
            tool = self.start_large(".ctrl-c.log")
            self.assertEqual(self.leftovers(self.win_dir), [".large.sgi.sgitool-0"])
            tool.send_signal(signal.SIGINT)
            code = tool.wait(timeout=60)
            # Ended as by Ctrl-C (STATUS_CONTROL_C_EXIT, 0xC000013A, of which
            # Wine passes the low byte on), with nothing left behind.
            self.assertEqual(code, 0x3A)
            self.assertEqual(self.leftovers(self.win_dir), [])
            self.assertFalse((self.win_dir / "large.sgi").exists())
        finally:
            source.unlink()

    def test_8_a_killed_conversions_temporary_goes_with_the_next_run_to_its_target(self):
        source = self.large_input()
        try:
            tool = self.start_large(".kill.log")
            tool.kill()
            tool.wait(timeout=60)
            # Named after its target, and left alone by a run towards another.
            self.assertEqual(self.leftovers(self.win_dir), [".large.sgi.sgitool-0"])
            code, _, err = self.windows.run(["convert", "rgb-photo.png", "other.sgi"], self.win_dir)
            self.assertEqual(code, 0, err)
            self.assertEqual(self.leftovers(self.win_dir), [".large.sgi.sgitool-0"])
            code, _, err = self.windows.run(["convert", "rgb-photo.png", "large.sgi"], self.win_dir)
            self.assertEqual(code, 0, err)
            self.assertEqual(self.leftovers(self.win_dir), [])
            self.assertEqual((self.win_dir / "large.sgi").read_bytes(), (self.lin_dir / "rgb.rgb").read_bytes())
        finally:
            source.unlink()
            for name in ("large.sgi", "other.sgi"):
                (self.win_dir / name).unlink(missing_ok=True)

    def test_9_a_running_conversions_temporary_is_left_alone(self):
        source = self.large_input()
        try:
            tool = self.start_large(".running.log")
            abandoned = self.win_dir / ".large.sgi.sgitool-1"
            abandoned.write_bytes(b"left by a conversion that was killed")
            code, _, err = self.windows.run(["convert", "rgb-photo.png", "large.sgi"], self.win_dir)
            self.assertEqual(code, 0, err)
            if tool.poll() is not None:
                self.skipTest("the large conversion ended before the second one")
            # The held temporary stays; the abandoned one went, and its name
            # served the second conversion.
            self.assertEqual(self.leftovers(self.win_dir), [".large.sgi.sgitool-0"])
            self.assertEqual(tool.wait(timeout=120), 0, (self.win_dir / ".running.log").read_bytes())
            self.assertEqual(self.leftovers(self.win_dir), [])
            code, out, err = self.windows.run(["info", "large.sgi"], self.win_dir)
            self.assertEqual(code, 0, err)
            self.assertIn(b"8192 x 8192", out)
        finally:
            source.unlink()
            (self.win_dir / "large.sgi").unlink(missing_ok=True)


if __name__ == "__main__":
    linux_tool = os.environ.get("SGI_LINUX_TOOL", "")
    if not require_linux_tool() and not (linux_tool and os.access(linux_tool, os.X_OK)):
        # 77: ctest's skip, so that a run without the Linux build says so.
        print("skipped: SGI_LINUX_TOOL does not name the Linux build's sgitool", file=sys.stderr)
        sys.exit(77)
    unittest.main(verbosity=2)
