# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""Every error path: the class (SgiFileError is an OSError, and the OSError
subclass of its errno; SgiFormatError a ValueError; SgiMemoryError a
MemoryError), the filter's status name, and a message that names the file."""

import os
import pickle
import subprocess
import sys
import textwrap

import numpy
import pytest

import sgiimage
from conftest import make_pixels, rle_sharing_one_row, sgi_header


def raw_rgb(width=4, height=3):
    return sgi_header(width, height, 3) + bytes(width * height * 3)


READ_CASES = [
    # (id, file contents or a maker, exception classes, status name, words in the message)
    ("missing", None, (sgiimage.SgiFileError, FileNotFoundError), "FLT_OPEN_FAILED", "cannot open"),
    ("directory", "dir", (sgiimage.SgiFileError, IsADirectoryError), "FLT_OPEN_FAILED", "is a directory"),
    ("png", b"\x89PNG\r\n\x1a\n" + bytes(600), (sgiimage.SgiFormatError, ValueError), "FLT_BAD_HEADER",
     "not an SGI image"),
    ("storage-2", b"\x01\xda\x02\x01\x00\x03" + bytes(600), (sgiimage.SgiFormatError,), "FLT_BAD_HEADER",
     "STORAGE is 2"),
    ("short-header", b"\x01\xda\x00\x01" + bytes(96), (sgiimage.SgiFormatError,), "FLT_NO_HEADER",
     "shorter than the 512-byte header"),
    ("cut-short", raw_rgb()[:-5], (sgiimage.SgiFormatError,), "FLT_READ_FAILED", "file is truncated"),
    ("five-channels", sgi_header(2, 2, 5) + bytes(20), (sgiimage.SgiFormatError,), "FLT_BAD_CHANNELS",
     "unsupported channel count 5"),
    ("row-too-long", rle_sharing_one_row(4, 1, 1, 1, b"\x01\x05" * 20 + b"\x00"), (sgiimage.SgiFormatError,),
     "FLT_BAD_ROW_LENGTH", "compressed row too long"),
    ("row-past-the-end", rle_sharing_one_row(4, 2, 1, 1, b"\x04\x09\x00")[:-2], (sgiimage.SgiFormatError,),
     "FLT_READ_FAILED", "cut short"),
    # 65535 x 65535 x 4 two-byte samples (34 GB) claimed by 2 MiB of tables.
    ("huge-claim", rle_sharing_one_row(65535, 65535, 4, 2, b"\x00\x7f\x00\x01" * 600 + b"\x00\x00"),
     (sgiimage.SgiMemoryError, MemoryError), "HOST_STATUS_NO_MEMORY", "more than the limit"),
]


def place(tmp_path, contents):
    path = tmp_path / "case.sgi"
    if contents == "dir":
        path.mkdir()
    elif contents is not None:
        path.write_bytes(contents)
    return path


@pytest.mark.parametrize("case", READ_CASES, ids=[c[0] for c in READ_CASES])
def test_read_errors(tmp_path, case):
    _, contents, classes, status_name, words = case
    path = place(tmp_path, contents)
    sources = [path]
    if isinstance(contents, bytes):
        sources += [contents if b"\0" in contents else bytearray(contents)]
    for source in sources:
        with pytest.raises(classes) as raised:
            sgiimage.read(source)
        e = raised.value
        assert isinstance(e, sgiimage.SgiError)
        assert e.status_name == status_name
        assert words in str(e) and words in e.reason
        shown = str(path) if source is path else "<bytes>"
        assert str(e).startswith(shown + ": ")
        assert e.filename == (str(path) if source is path else None)


def test_the_file_objects_name_is_in_the_message(tmp_path):
    path = place(tmp_path, raw_rgb()[:-1])
    with open(path, "rb") as f, pytest.raises(sgiimage.SgiFormatError, match=r"case\.sgi: file is truncated"):
        sgiimage.read(f)


WRITE_CASES = [
    # (id, array, keywords, exception classes, status name, words)
    ("float", numpy.zeros((2, 2, 3), numpy.float32), {}, (sgiimage.SgiFormatError,), "FLT_BAD_SAMPLE_SIZE",
     "dtype float32"),
    ("int16", numpy.zeros((2, 2), numpy.int16), {}, (sgiimage.SgiFormatError,), "FLT_BAD_SAMPLE_SIZE",
     "dtype int16"),
    ("five-channels", numpy.zeros((2, 2, 5), numpy.uint8), {}, (sgiimage.SgiFormatError,), "FLT_BAD_CHANNELS",
     "channel count 5"),
    ("four-dimensions", numpy.zeros((1, 2, 2, 3), numpy.uint8), {}, (sgiimage.SgiFormatError,),
     "FLT_BAD_CHANNELS", "shape"),
    ("too-wide", numpy.zeros((1, 65536), numpy.uint8), {}, (sgiimage.SgiFormatError,), "FLT_BAD_HEADER",
     "too large for SGI"),
    ("empty", numpy.zeros((0, 5, 3), numpy.uint8), {}, (sgiimage.SgiFormatError,), "FLT_BAD_HEADER",
     "empty image"),
    ("long-name", numpy.zeros((2, 2), numpy.uint8), {"name": "n" * 80}, (sgiimage.SgiFormatError,),
     "FLT_BAD_HEADER", "image name"),
]


@pytest.mark.parametrize("case", WRITE_CASES, ids=[c[0] for c in WRITE_CASES])
def test_write_errors_leave_nothing(tmp_path, case):
    _, array, keywords, classes, status_name, words = case
    target = tmp_path / "out.sgi"
    with pytest.raises(classes) as raised:
        sgiimage.write(target, array, **keywords)
    assert raised.value.status_name == status_name
    assert words in str(raised.value)
    assert str(raised.value).startswith(f"{target}: ")
    assert list(tmp_path.iterdir()) == []


def test_write_to_where_no_file_can_be(tmp_path):
    pixels = make_pixels(3, 2, 1, 8)
    with pytest.raises(FileNotFoundError) as raised:
        sgiimage.write(tmp_path / "no" / "such" / "dir.sgi", pixels)
    assert isinstance(raised.value, sgiimage.SgiFileError)
    assert raised.value.status_name == "FLT_CREATE_FAILED"
    assert "cannot create output" in str(raised.value)
    (tmp_path / "d").mkdir()
    with pytest.raises(IsADirectoryError):
        sgiimage.write(tmp_path / "d", pixels)
    with pytest.raises(sgiimage.SgiFileError) as raised:
        sgiimage.write("/dev/full", pixels)
    assert raised.value.errno == 28  # ENOSPC
    assert str(raised.value).startswith("/dev/full: cannot write")


def test_arguments_that_are_not_ours_raise_what_python_raises():
    pixels = make_pixels(2, 2, 1, 8)
    with pytest.raises(TypeError):
        sgiimage.read(12)
    with pytest.raises(TypeError):
        sgiimage.write(12, pixels)
    with pytest.raises(ValueError):
        sgiimage.write("x.sgi", pixels, compression="zip")
    with pytest.raises(ValueError):
        sgiimage.read(b"x.sgi", bits=12)
    with pytest.raises(ValueError, match="NUL"):
        sgiimage.write("x.sgi", pixels, name="a\0b")


def test_a_save_that_fails_midway_leaves_the_old_file_and_no_temporary(tmp_path):
    # The file-size limit fails the save's writes (EFBIG) once it has begun.
    target = tmp_path / "out.sgi"
    target.write_bytes(b"the old file")
    script = textwrap.dedent(f"""
        import resource, signal, numpy, sgiimage
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
        try:
            sgiimage.write({str(target)!r}, numpy.full((300, 300, 3), 7, numpy.uint8), compression="none")
        except sgiimage.SgiFileError as e:
            print(e.status_name, e)
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("FLT_WRITE_FAILED " + str(target) + ": ")
    assert target.read_bytes() == b"the old file"
    assert os.listdir(tmp_path) == ["out.sgi"]


def test_errors_survive_pickling(tmp_path):
    # As a Dask worker's failure reaches its client.
    for call in (lambda: sgiimage.read(tmp_path / "missing.sgi"), lambda: sgiimage.info(b"\x01\xda\x09" + bytes(600))):
        with pytest.raises(sgiimage.SgiError) as raised:
            call()
        e = raised.value
        again = pickle.loads(pickle.dumps(e))
        assert type(again) is type(e)
        assert (str(again), again.status, again.status_name, again.filename, again.record) == \
               (str(e), e.status, e.status_name, e.filename, e.record)
        assert getattr(again, "errno", None) == getattr(e, "errno", None)
