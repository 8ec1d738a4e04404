# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""The independent SGI implementations the suite checks ours against, each
driven as a black box through its command line (or, for Pillow, its Python
API), and our own tool.

Every peer offers the same two operations:
  write_sgi(source, out, variant) -> makes an SGI file from a PAM/PNG/PNM file;
  read_sgi(sgi, workdir, channels, bits) -> an Image of what the peer decodes,
      asked for at 8 or 16 bits per sample (what it gives is the peer's own).
"""

import json
import os
import shutil
import subprocess
import sys
import unittest
from dataclasses import dataclass
from pathlib import Path

from images import Image, read_image

# Debian's interpreter: Pillow is installed for it, not for other pythons.
SYSTEM_PYTHON = "/usr/bin/python3"


class PeerMissing(Exception):
    pass


class PeerRefused(Exception):
    """The peer exited with an error: it declines this input or variant."""


@dataclass(frozen=True)
class Variant:
    rle: bool
    bits: int = 8       # bits per sample asked for: 8 or 16

    @property
    def name(self):
        return f"{'rle' if self.rle else 'raw'}{self.bits}"


def run(args, **kwargs):
    """Runs a peer; a non-zero exit raises PeerRefused with its messages."""
    kwargs.setdefault("stdout", subprocess.PIPE)
    done = subprocess.run([str(a) for a in args], stderr=subprocess.PIPE, timeout=120, **kwargs)
    if done.returncode != 0:
        raise PeerRefused(f"{' '.join(map(str, args))}: exit {done.returncode}: "
                          f"{done.stderr.decode(errors='replace').strip()}")
    return done


def _pnm_extension(channels):
    # Grey with alpha comes out of the Magicks as grey alone (see the suite).
    return {1: ".pgm", 2: ".pgm", 3: ".ppm"}.get(channels, ".pam")


class ImageMagick:
    name = "ImageMagick"
    # /usr/local/bin may hold an unrelated program of the same name.
    program = "/usr/bin/convert"

    def available(self):
        if not os.access(self.program, os.X_OK):
            return False
        probe = subprocess.run([self.program, "-version"], capture_output=True)
        return b"ImageMagick" in probe.stdout

    def write_sgi(self, source, out, variant):
        run([self.program, source, "-depth", variant.bits,
             "-compress", "RLE" if variant.rle else "None", f"SGI:{out}"])

    def read_sgi(self, sgi, workdir, channels, bits=8):
        out = Path(workdir) / f"{Path(sgi).stem}.im{bits}{_pnm_extension(channels)}"
        run([self.program, f"SGI:{sgi}", "-depth", bits, out])
        return read_image(out)


class GraphicsMagick(ImageMagick):
    name = "GraphicsMagick"
    program = shutil.which("gm") or "/usr/bin/gm"

    def available(self):
        return os.access(self.program, os.X_OK)

    def write_sgi(self, source, out, variant):
        run([self.program, "convert", source, "-depth", variant.bits,
             "-compress", "RLE" if variant.rle else "None", f"SGI:{out}"])

    def read_sgi(self, sgi, workdir, channels, bits=8):
        """A one-channel file of two-byte samples comes out as PPM: gm reads
        it into red alone (see the suite), which a PGM would hide."""
        extension = ".ppm" if channels == 1 and bits == 16 else _pnm_extension(channels)
        out = Path(workdir) / f"{Path(sgi).stem}.gm{bits}{extension}"
        run([self.program, "convert", f"SGI:{sgi}", "-depth", bits, out])
        return read_image(out)


class Netpbm:
    name = "netpbm"

    def available(self):
        return all(shutil.which(p) for p in ("pnmtosgi", "sgitopnm"))

    def write_sgi(self, source, out, variant):
        """The sample size follows the source's maxval; variant.bits is
        honoured by giving a source of that depth."""
        with open(out, "wb") as f:
            run(["pnmtosgi", "-rle" if variant.rle else "-verbatim", source], stdout=f)

    def read_sgi(self, sgi, workdir, channels, bits=8):
        """sgitopnm gives the colour (or grey) channels as PPM/PGM at the
        file's own sample size; an alpha channel, the fourth or the second,
        is asked for by number and joined back."""
        colour = run(["sgitopnm", sgi]).stdout
        image = _pnm_from_bytes(colour, Path(workdir) / f"{Path(sgi).stem}.nb.pnm")
        if channels not in (2, 4):
            return image
        alpha = run(["sgitopnm", f"-channel={channels - 1}", sgi]).stdout
        return join_alpha(image, _pnm_from_bytes(alpha, Path(workdir) / f"{Path(sgi).stem}.nba.pgm"))


class Pillow:
    """Driven through Debian's python3 in a child process, so that the suite
    itself needs nothing but the standard library."""
    name = "Pillow"

    def available(self):
        if not os.access(SYSTEM_PYTHON, os.X_OK):
            return False
        return subprocess.run([SYSTEM_PYTHON, "-c", "import PIL.SgiImagePlugin"],
                              capture_output=True).returncode == 0

    def _python(self, code, *args):
        return run([SYSTEM_PYTHON, "-c", code, *args])

    def write_sgi(self, source, out, variant):
        # Pillow takes bpc for the sample size; the compression is asked for
        # the way its other writers take it.
        code = ("import sys; from PIL import Image\n"
                "im = Image.open(sys.argv[1]); im.load()\n"
                "im.save(sys.argv[2], format='SGI', bpc=int(sys.argv[3]),"
                " compression='rle' if sys.argv[4] == '1' else 'none')\n")
        self._python(code, source, out, variant.bits // 8, int(variant.rle))

    def read_sgi(self, sgi, workdir, channels, bits=8):
        """Pillow opens every SGI file as an 8-bit image (see the suite for
        what it makes of two-byte samples), whatever bits asks for."""
        out = Path(workdir) / f"{Path(sgi).stem}.pil.pam"
        code = ("import sys; from PIL import Image\n"
                "im = Image.open(sys.argv[1]); im.load()\n"
                "depth = {'L': 1, 'RGB': 3, 'RGBA': 4}[im.mode]\n"
                "w, h = im.size\n"
                "tupl = {1: 'GRAYSCALE', 3: 'RGB', 4: 'RGB_ALPHA'}[depth]\n"
                "hdr = f'P7\\nWIDTH {w}\\nHEIGHT {h}\\nDEPTH {depth}\\nMAXVAL 255\\n"
                "TUPLTYPE {tupl}\\nENDHDR\\n'\n"
                "open(sys.argv[2], 'wb').write(hdr.encode() + im.tobytes())\n")
        self._python(code, sgi, out)
        return read_image(out)


class OpenImageIO:
    name = "OpenImageIO"
    program = shutil.which("oiiotool") or "/usr/bin/oiiotool"

    def available(self):
        return os.access(self.program, os.X_OK)

    def write_sgi(self, source, out, variant):
        # Without --no-autopremult the PNG's colour would be stored
        # premultiplied by alpha (see the alpha case in the suite).
        run([self.program, "--no-autopremult", source, "-d", f"uint{variant.bits}",
             "--compression", "rle" if variant.rle else "none", "-o", out])

    def read_sgi(self, sgi, workdir, channels, bits=8):
        """Colour and alpha are taken out as separate channel sets, so that
        the samples arrive as stored (see the alpha case in the suite for what
        a combined export does to them). 16-bit samples go out through PNG:
        oiiotool's own 16-bit PGM and PPM do not hold the samples it read."""
        stem = Path(workdir) / f"{Path(sgi).stem}.oi{bits}"
        grey, colour = (".pgm", ".ppm") if bits == 8 else (".png", ".png")
        depth = f"uint{bits}"
        if channels == 1:
            run([self.program, sgi, "-d", depth, "-o", f"{stem}{grey}"])
            return read_image(f"{stem}{grey}")
        if channels == 3:
            run([self.program, sgi, "--ch", "R,G,B", "-d", depth, "-o", f"{stem}{colour}"])
            return read_image(f"{stem}{colour}")
        # Grey with alpha is two channels that oiiotool names R and G.
        first, last = ("0", "1") if channels == 2 else ("R,G,B", "A")
        main = grey if channels == 2 else colour
        run([self.program, sgi, "--dup", "--ch", first, "-d", depth, "-o", f"{stem}{main}",
             "--pop", "--ch", last, "-d", depth, "-o", f"{stem}a{grey}"])
        return join_alpha(read_image(f"{stem}{main}"), read_image(f"{stem}a{grey}"))


PEERS = [ImageMagick(), GraphicsMagick(), Netpbm(), Pillow(), OpenImageIO()]
PEERS_BY_NAME = {p.name: p for p in PEERS}


class Ours:
    """sgitool, from the build tree (SGI_TOOL)."""
    name = "ours"

    def __init__(self, tool=None):
        self.tool = tool or os.environ.get("SGI_TOOL", "")

    def available(self):
        return bool(self.tool) and os.access(self.tool, os.X_OK)

    def write_sgi(self, source, out, variant, depth=None):
        args = [self.tool, "convert", "--bits", variant.bits]
        if not variant.rle:
            args.append("--raw")
        if depth is not None:
            args += ["--depth", depth]
        run(args + [source, out])

    def info(self, files):
        """sgitool info --json over several files: one dict per file."""
        return json.loads(run([self.tool, "info", "--json", *files]).stdout)

    def check(self, files):
        """sgitool check --json over several files: its exit code and one
        dict per file (check exits 1 on damage, which is an answer here)."""
        done = subprocess.run([self.tool, "check", "--json", *map(str, files)], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120)
        return done.returncode, json.loads(done.stdout)

    def read_sgi(self, sgi, workdir, channels=None, bits=None):
        """At the file's own sample size and channels."""
        out = Path(workdir) / f"{Path(sgi).stem}.ours.pam"
        run([self.tool, "convert", sgi, out])
        return read_image(out)


# ---------------------------------------------------------------------------

def _pnm_from_bytes(data, path):
    Path(path).write_bytes(data)
    return read_image(path)


def join_alpha(colour, alpha):
    """Grey or RGB with the alpha plane behind every pixel."""
    if (alpha.width, alpha.height, alpha.channels, alpha.maxval) != (
            colour.width, colour.height, 1, colour.maxval):
        raise ValueError("alpha plane does not match the colour planes")
    n = colour.channels
    out = []
    for i, a in enumerate(alpha.samples):
        out.extend(colour.samples[n * i:n * i + n])
        out.append(a)
    return Image(colour.width, colour.height, n + 1, colour.maxval, out)


def require_peers():
    return os.environ.get("SGI_REQUIRE_PEERS") == "1"


if __name__ == "__main__":
    for peer in PEERS:
        print(f"{peer.name}: {'found' if peer.available() else 'missing'}", file=sys.stderr)


# CTest's SKIP_RETURN_CODE: every test skipped, none failed.
EXIT_ALL_SKIPPED = 77


def run_tests():
    """Runs the tests of the script run as __main__: exit status 1 when one
    failed, EXIT_ALL_SKIPPED when every test was skipped, else 0."""
    result = unittest.main(module="__main__", verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(EXIT_ALL_SKIPPED if result.testsRun <= len(result.skipped) else 0)
