# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""The Dask example (examples/dask_sgi_to_png.py) on a LocalCluster of two
single-threaded workers, within a time bound: its PNG files hold the samples
of `sgitool convert`'s PNG files of the same inputs, and a damaged input is
reported without stopping the others."""

import os
import signal
import subprocess
import sys

import pytest

import images
import sgiimage
from conftest import ROOT, make_pixels, run_tool

pytest.importorskip("distributed")
EXAMPLE = ROOT / "python" / "examples" / "dask_sgi_to_png.py"
SECONDS = 240


def test_the_example_converts_a_folder_as_the_tool_does(tmp_path, tool):
    inputs, out = tmp_path / "in", tmp_path / "out"
    inputs.mkdir()
    shapes = [(1, 9, 1, 8), (33, 7, 2, 16), (130, 5, 3, 8), (77, 12, 4, 16), (64, 64, 3, 16)]
    for i, (width, height, channels, bits) in enumerate(shapes):
        sgiimage.write(inputs / f"image{i}.sgi", make_pixels(width, height, channels, bits, seed=i),
                       compression="rle" if i % 2 else "none")
    (inputs / "broken.rgb").write_bytes(b"\x01\xda\x01\x01" + bytes(100))
    (inputs / "notes.txt").write_text("not an image")

    # The workers import the package that this test imports.
    package_parent = os.path.dirname(os.path.dirname(sgiimage.__file__))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [package_parent, os.environ.get("PYTHONPATH")])))
    child = subprocess.Popen([sys.executable, str(EXAMPLE), str(inputs), str(out)], cwd=tmp_path, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        stdout, stderr = child.communicate(timeout=SECONDS)
    except subprocess.TimeoutExpired:
        os.killpg(child.pid, signal.SIGKILL)   # the cluster's workers with it
        child.communicate()
        pytest.fail(f"the example did not finish within {SECONDS} s")
    lines = sorted(stdout.splitlines())
    assert child.returncode == 1 and lines, stderr
    assert lines[0].startswith("broken.rgb: failed: ") and "not an SGI image" in lines[0]
    assert lines[1:] == [f"image{i}.sgi: converted" for i in range(len(shapes))]
    assert sorted(os.listdir(out)) == [f"image{i}.png" for i in range(len(shapes))]

    for i in range(len(shapes)):
        expected = tmp_path / f"tool{i}.png"
        run_tool(tool, "convert", inputs / f"image{i}.sgi", expected)
        assert images.first_difference(images.read_png(expected), images.read_png(out / f"image{i}.png")) is None
