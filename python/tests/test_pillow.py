# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""The Pillow plugin, each case in a fresh interpreter (registration is
process-wide): the same as Pillow's own SGI plugin for every file that one
reads, round trips in every mode, a lazy open, and what Pillow refuses."""

import json
import subprocess
import sys
import textwrap

import numpy
import pytest

import images
import sgiimage
from conftest import as_image, make_pixels, rle_sharing_one_row, sgi_header

PIL = pytest.importorskip("PIL")

# What a file opens as, for comparing two plugins: the attributes that code
# written for Pillow looks at, and the pixels.
DESCRIBE = """
import hashlib, json, sys
from PIL import Image
def describe(path):
    try:
        im = Image.open(path)
        head = [im.format, im.format_description, im.mode, list(im.size), dict(im.info)]
        im.load()
        return head + [hashlib.sha256(im.tobytes()).hexdigest()]
    except Exception as e:
        return ["error", type(e).__name__]
"""


def run_python(code, *args):
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code), *map(str, args)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def files_pillow_reads(folder):
    """Ours at both depths, 1, 3 and 4 channels, both storages; Pillow's own
    writer's files at bpc 1 and 2; DIMENSION 1 with several rows."""
    import fixtures

    made = []
    for maxval in (255, 65535):
        for name, image in fixtures.all_fixtures(maxval, sizes=[(1, 7), (127, 3), (300, 9)]):
            for compression in ("rle", "none"):
                path = folder / f"ours-{name}-{compression}.sgi"
                sgiimage.write(path, numpy.array(image.samples, dtype=numpy.uint8 if maxval == 255 else numpy.uint16)
                               .reshape(image.height, image.width, image.channels), compression=compression)
                made.append(path)
    run_python("""
        import sys, numpy
        from PIL import Image
        folder = sys.argv[1]
        rng = numpy.random.default_rng(5)
        for mode, shape in (("L", (9, 13)), ("RGB", (9, 13, 3)), ("RGBA", (9, 13, 4))):
            im = Image.fromarray(rng.integers(0, 256, shape, dtype=numpy.uint8), mode)
            for bpc in (1, 2):
                im.save(f"{folder}/pillow-{mode}-{bpc}.sgi", bpc=bpc)
        print("[]")
    """, folder)
    made += sorted(folder.glob("pillow-*.sgi"))
    one_dimensional = folder / "dimension-1.sgi"
    one_dimensional.write_bytes(sgi_header(5, 3, 1, dimension=1) + bytes(range(15)))
    made.append(one_dimensional)
    return made


def test_by_default_every_file_pillow_reads_opens_as_pillow_opens_it(tmp_path):
    paths = files_pillow_reads(tmp_path)
    compare = DESCRIBE + """
if sys.argv[1] == "ours":
    import sgiimage.pillow
    sgiimage.pillow.register()
print(json.dumps({"files": {p: describe(p) for p in sys.argv[2:]},
                  "mime": Image.MIME.get("SGI"),
                  "extensions": sorted(e for e, f in Image.registered_extensions().items() if f == "SGI"),
                  "plugin": Image.OPEN["SGI"][0].__module__}))
"""
    pillows = run_python(compare, "pillow", *paths)
    ours = run_python(compare, "ours", *paths)
    assert pillows["plugin"] == "PIL.SgiImagePlugin" and ours["plugin"] == "sgiimage.pillow"
    assert ours["mime"] == pillows["mime"] == "image/sgi"
    assert ours["extensions"] == pillows["extensions"]
    read_by_pillow = {p: d for p, d in pillows["files"].items() if d[0] != "error"}
    assert len(read_by_pillow) == len(paths)
    assert {p: ours["files"][p] for p in read_by_pillow} == read_by_pillow


def test_round_trips_in_every_mode(tmp_path):
    results = run_python("""
        import io, json, sys, numpy, sgiimage, sgiimage.pillow
        from PIL import Image
        folder = sys.argv[1]
        rng = numpy.random.default_rng(9)
        out = {}
        for mode, shape, dtype in (("L", (7, 11), "u1"), ("LA", (7, 11, 2), "u1"), ("RGB", (7, 11, 3), "u1"),
                                   ("RGBA", (7, 11, 4), "u1"), ("I;16", (7, 11), "u2")):
            # Exact 16-bit grey for I;16; the default, by the high byte, for the others.
            sgiimage.pillow.register(exact_grey16=mode == "I;16")
            pixels = rng.integers(0, 256 if dtype == "u1" else 65536, shape).astype(dtype)
            im = Image.fromarray(pixels, mode) if mode != "I;16" else Image.frombytes(mode, (11, 7), pixels.astype("<u2").tobytes())
            memory = io.BytesIO()
            im.save(memory, format="SGI")
            im.save(f"{folder}/{mode.replace(';', '')}.sgi", compression="none", name="a name")
            wide = io.BytesIO()
            im.save(wide, format="SGI", bpc=2)
            back = [Image.open(io.BytesIO(memory.getvalue())), Image.open(f"{folder}/{mode.replace(';', '')}.sgi")]
            out[mode] = {
                "modes": [b.mode for b in back],
                "equal": [bool((numpy.asarray(b) == numpy.asarray(im)).all()) for b in back],
                "storage": [sgiimage.info(memory.getvalue())["storage"],
                            sgiimage.info(f"{folder}/{mode.replace(';', '')}.sgi")["storage"]],
                "name": sgiimage.info(f"{folder}/{mode.replace(';', '')}.sgi")["imageName"],
                "bpc2": sgiimage.info(wide.getvalue())["bytesPerSample"],
                "bpc2 exact": bool((sgiimage.read(wide.getvalue()).reshape(pixels.shape)
                                    == (pixels.astype("u4") * (257 if dtype == "u1" else 1))).all()),
                "bpc2 opens as": [Image.open(wide).mode, bool((numpy.asarray(Image.open(wide)) == numpy.asarray(im)).all())],
            }
        print(json.dumps(out))
    """, tmp_path)
    for mode, r in results.items():
        assert r["modes"] == [mode, mode], mode
        assert r["equal"] == [True, True], mode
        assert r["storage"] == ["rle", "verbatim"], mode
        assert r["name"] == "a name", mode
        assert r["bpc2"] == 2 and r["bpc2 exact"], mode
        assert r["bpc2 opens as"] == [mode, True], mode


def test_open_reads_the_header_alone_and_load_the_rest(tmp_path):
    pixels = make_pixels(200, 50, 3, 8)
    path = tmp_path / "x.sgi"
    sgiimage.write(path, pixels)
    cut = tmp_path / "cut.sgi"
    cut.write_bytes(path.read_bytes()[:600])
    r = run_python("""
        import io, json, sys, sgiimage.pillow
        from PIL import Image
        sgiimage.pillow.register()
        class Counting(io.BytesIO):
            # Bytes that the package asked for; Pillow's other plugins
            # look at the file first.
            taken = 0
            def read(self, n=-1):
                data = super().read(n)
                if sys._getframe(1).f_globals["__name__"].startswith("sgiimage"):
                    Counting.taken += len(data)
                return data
        f = Counting(open(sys.argv[1], "rb").read())
        im = Image.open(f)
        opened = [Counting.taken, im.mode, list(im.size)]
        im.load()
        cut = Image.open(sys.argv[2])
        try:
            cut.load()
            failed = None
        except OSError as e:
            failed = str(e)
        print(json.dumps({"opened": opened, "loaded": Counting.taken, "cut": [cut.mode, list(cut.size), failed]}))
    """, path, cut)
    assert r["opened"][0] == 512
    assert r["opened"][1:] == ["RGB", [200, 50]]
    assert r["loaded"] == 512 + path.stat().st_size
    assert r["cut"][:2] == ["RGB", [200, 50]]
    assert r["cut"][2] is not None and "truncated" in r["cut"][2]


def test_what_pillow_refuses_ours_reads(tmp_path):
    grey_alpha = make_pixels(9, 4, 2, 8)
    sgiimage.write(tmp_path / "la.sgi", grey_alpha)
    # Rows without the zero count that ends them: a run of 4, then nothing.
    (tmp_path / "unended.sgi").write_bytes(rle_sharing_one_row(4, 2, 1, 1, b"\x04\x09"))
    code = DESCRIBE + """
if sys.argv[1] == "ours":
    import sgiimage.pillow
    sgiimage.pillow.register()
import numpy
out = {}
for p in sys.argv[2:]:
    try:
        out[p] = [Image.open(p).mode, numpy.asarray(Image.open(p)).tolist()]
    except Exception as e:
        out[p] = ["error", type(e).__name__]
print(json.dumps(out))
"""
    paths = [tmp_path / "la.sgi", tmp_path / "unended.sgi"]
    pillows = run_python(code, "pillow", *paths)
    ours = run_python(code, "ours", *paths)
    assert [pillows[str(p)][0] for p in paths] == ["error", "error"]
    assert ours[str(paths[0])] == ["LA", grey_alpha.tolist()]
    assert ours[str(paths[1])] == ["L", [[9, 9, 9, 9]] * 2]


def test_pillow_initialising_again_keeps_our_plugin(tmp_path):
    path = tmp_path / "x.sgi"
    sgiimage.write(path, make_pixels(3, 3, 3, 8))
    r = run_python("""
        import json, sys, sgiimage.pillow
        from PIL import Image
        sgiimage.pillow.register()
        Image.init()
        import PIL.SgiImagePlugin
        print(json.dumps([Image.OPEN["SGI"][0].__module__, Image.SAVE["SGI"].__module__,
                          type(Image.open(sys.argv[1])).__module__]))
    """, path)
    assert r == ["sgiimage.pillow"] * 3


def test_files_pillow_writes_read_exactly_as_stored(tmp_path):
    """read() keeps what Pillow's bpc=2 writer stores (v * 256), as the
    interop suite's decoder reads it."""
    run_python("""
        import sys, numpy
        from PIL import Image
        Image.fromarray(numpy.arange(48, dtype=numpy.uint8).reshape(4, 4, 3) * 5, "RGB").save(sys.argv[1], bpc=2)
        print("[]")
    """, tmp_path / "p.sgi")
    got = sgiimage.read(tmp_path / "p.sgi")
    assert images.first_difference(images.read_sgi(tmp_path / "p.sgi"), as_image(got)) is None
    assert (got == numpy.arange(48, dtype=numpy.uint16).reshape(4, 4, 3) * 5 * 256).all()
