"""The independent SGI implementations the suite checks ours against, each
driven as a black box through its command line (or, for Pillow, its Python
API), and our own tool.

Every peer offers the same two operations:
  write_sgi(source, out, variant) -> makes an SGI file from a PAM/PNG/PNM file;
  read_sgi(sgi, workdir, channels) -> an Image of what the peer decodes.
"""

import json
import os
import shutil
import subprocess
import sys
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
    return {1: ".pgm", 3: ".ppm"}.get(channels, ".pam")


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

    def read_sgi(self, sgi, workdir, channels):
        out = Path(workdir) / f"{Path(sgi).stem}.im{_pnm_extension(channels)}"
        run([self.program, f"SGI:{sgi}", "-depth", "8", out])
        return read_image(out)


class GraphicsMagick(ImageMagick):
    name = "GraphicsMagick"
    program = shutil.which("gm") or "/usr/bin/gm"

    def available(self):
        return os.access(self.program, os.X_OK)

    def write_sgi(self, source, out, variant):
        run([self.program, "convert", source, "-depth", variant.bits,
             "-compress", "RLE" if variant.rle else "None", f"SGI:{out}"])

    def read_sgi(self, sgi, workdir, channels):
        out = Path(workdir) / f"{Path(sgi).stem}.gm{_pnm_extension(channels)}"
        run([self.program, "convert", f"SGI:{sgi}", "-depth", "8", out])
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

    def read_sgi(self, sgi, workdir, channels):
        """sgitopnm gives the colour channels as PPM/PGM; a fourth channel is
        asked for separately and joined back."""
        colour = run(["sgitopnm", sgi]).stdout
        image = _pnm_from_bytes(colour, Path(workdir) / f"{Path(sgi).stem}.nb.pnm")
        if channels != 4:
            return image
        alpha = run(["sgitopnm", "-channel=3", sgi]).stdout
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

    def read_sgi(self, sgi, workdir, channels):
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

    def read_sgi(self, sgi, workdir, channels):
        """Colour and alpha are taken out as separate channel sets, so that
        the samples arrive as stored (see the alpha case in the suite for what
        a combined export does to them)."""
        stem = Path(workdir) / f"{Path(sgi).stem}.oi"
        if channels == 1:
            run([self.program, sgi, "-d", "uint8", "-o", f"{stem}.pgm"])
            return read_image(f"{stem}.pgm")
        if channels == 3:
            run([self.program, sgi, "--ch", "R,G,B", "-d", "uint8", "-o", f"{stem}.ppm"])
            return read_image(f"{stem}.ppm")
        run([self.program, sgi, "--dup", "--ch", "R,G,B", "-d", "uint8", "-o", f"{stem}.ppm",
             "--pop", "--ch", "A", "-d", "uint8", "-o", f"{stem}a.pgm"])
        return join_alpha(read_image(f"{stem}.ppm"), read_image(f"{stem}a.pgm"))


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
        args = [self.tool, "convert"]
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

    def read_sgi(self, sgi, workdir, channels=None):
        out = Path(workdir) / f"{Path(sgi).stem}.ours.pam"
        run([self.tool, "convert", sgi, out])
        return read_image(out)


# ---------------------------------------------------------------------------

def _pnm_from_bytes(data, path):
    Path(path).write_bytes(data)
    return read_image(path)


def join_alpha(colour, alpha):
    if (alpha.width, alpha.height, alpha.channels) != (colour.width, colour.height, 1):
        raise ValueError("alpha plane does not match the colour planes")
    out = []
    for i, a in enumerate(alpha.samples):
        out.extend(colour.samples[3 * i:3 * i + 3])
        out.append(a)
    return Image(colour.width, colour.height, 4, colour.maxval, out)


def require_peers():
    return os.environ.get("SGI_REQUIRE_PEERS") == "1"


if __name__ == "__main__":
    for peer in PEERS:
        print(f"{peer.name}: {'found' if peer.available() else 'missing'}", file=sys.stderr)
