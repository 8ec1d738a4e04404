# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""Shared by the package's tests: the tool they compare with, the interop
suite's own readers (tests/interop/images.py), and pixels to write."""

import os
import subprocess
import sys
from pathlib import Path

import numpy
import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "interop"))

import sgiimage  # noqa: E402  (after the path, for the helpers below)


def pytest_report_header(config):
    return f"sgiimage {sgiimage.__version__} from {os.path.dirname(sgiimage.__file__)}"


def tool_path():
    """SGI_TOOL, else the default build's tool; None when neither is there."""
    named = os.environ.get("SGI_TOOL")
    if named:
        return named
    built = ROOT / "build" / "bin" / "sgitool"
    return str(built) if built.exists() else None


@pytest.fixture(scope="session")
def tool():
    path = tool_path()
    if path is None:
        pytest.skip("no sgitool to compare with: set SGI_TOOL to the built tool")
    return path


def run_tool(tool, *args, check=True):
    done = subprocess.run([tool, *map(os.fsdecode, args)], capture_output=True, timeout=120)
    if check and done.returncode != 0:
        raise AssertionError(f"sgitool {' '.join(map(os.fsdecode, args))} failed: {done.stderr.decode()}")
    return done


def make_pixels(width, height, channels, bits, seed=0):
    """Noise with runs in it: flat stretches, a flat row, both extremes, so
    that run-length rows hold runs and literals of every kind."""
    rng = numpy.random.default_rng(seed * 7919 + width * 31 + height * 7 + channels)
    dtype = numpy.uint8 if bits == 8 else numpy.uint16
    top = 255 if bits == 8 else 65535
    a = rng.integers(0, top + 1, size=(height, width, channels), dtype=numpy.uint32).astype(dtype)
    a[:, : width // 3] = a[:, :1]
    if height > 1:
        a[1] = top // 3
    a[0, 0, 0] = top
    a[-1, -1, -1] = 0
    return a


def as_image(array):
    """The interop suite's Image of an array."""
    import images

    height, width, channels = array.shape
    maxval = 255 if array.dtype == numpy.uint8 else 65535
    return images.Image(width, height, channels, maxval, [int(v) for v in array.ravel()])


def array_of(image):
    dtype = numpy.uint8 if image.maxval == 255 else numpy.uint16
    return numpy.array(image.samples, dtype=dtype).reshape(image.height, image.width, image.channels)


def sgi_header(width, height, channels, bpc=1, storage=0, dimension=3, pixmax=None, colormap=0):
    """512 header bytes with the given fields, for files made by hand."""
    import struct

    pixmax = (255 if bpc == 1 else 65535) if pixmax is None else pixmax
    head = struct.pack(">HBBHHHHII", 474, storage, bpc, dimension, width, height, channels, 0, pixmax)
    head += bytes(84) + struct.pack(">I", colormap)
    return head.ljust(512, b"\0")


def rle_sharing_one_row(width, height, channels, bpc, row_bytes):
    """A run-length file whose every table entry names the one row given."""
    import struct

    entries = height * channels
    start = 512 + 8 * entries
    tables = struct.pack(f">{entries}I", *[start] * entries) + struct.pack(f">{entries}I", *[len(row_bytes)] * entries)
    return sgi_header(width, height, channels, bpc, storage=1) + tables + row_bytes
