# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""read() and write() over the table of depths, channels, storages and
widths: against the interop suite's own decoder and against sgitool."""

import faulthandler
import io
import os
import threading

import numpy
import pytest

import images
import sgiimage
from conftest import array_of, as_image, make_pixels, run_tool

WIDTHS_AND_HEIGHTS = [(1, 5), (7, 3), (4099, 2)]
CASES = [
    pytest.param(bits, channels, compression, width, height,
                 id=f"{bits}bit-c{channels}-{compression}-w{width}")
    for bits in (8, 16)
    for channels in (1, 2, 3, 4)
    for compression in ("rle", "none")
    for width, height in WIDTHS_AND_HEIGHTS
]


@pytest.mark.parametrize("bits,channels,compression,width,height", CASES)
def test_write_and_read_against_the_independent_decoder_and_the_tool(
        tmp_path, tool, bits, channels, compression, width, height):
    pixels = make_pixels(width, height, channels, bits)
    name = "table case" if width == 7 else None
    ours = tmp_path / "ours.sgi"
    sgiimage.write(ours, pixels, compression=compression, name=name)

    # Our file, decoded by the suite's own reader: the very samples.
    decoded = images.read_sgi(ours)
    assert images.first_difference(as_image(pixels), decoded) is None

    # The same samples through the tool: the same bytes.
    pam = tmp_path / "in.pam"
    images.write_pam(pam, as_image(pixels))
    theirs = tmp_path / "theirs.sgi"
    run_tool(tool, "convert", *(["--raw"] if compression == "none" else []),
             *(["--name", name] if name else []), pam, theirs)
    assert ours.read_bytes() == theirs.read_bytes()

    # And read back: the tool's file at the file's own depth.
    back = sgiimage.read(theirs)
    assert back.dtype == (numpy.uint8 if bits == 8 else numpy.uint16)
    assert back.shape == (height, width, channels)
    numpy.testing.assert_array_equal(back, array_of(decoded))


@pytest.mark.parametrize("channels", [1, 2, 3, 4])
@pytest.mark.parametrize("compression", ["rle", "none"])
def test_bits_narrow_and_widen_as_the_tool_does(tmp_path, tool, channels, compression):
    for bits, other in ((16, 8), (8, 16)):
        pixels = make_pixels(301, 4, channels, bits, seed=2)
        source = tmp_path / f"source{bits}.sgi"
        sgiimage.write(source, pixels, compression=compression)
        converted = tmp_path / f"converted{bits}.pam"
        run_tool(tool, "convert", "--bits", str(other), source, converted)
        expected = array_of(images.read_pnm(converted))
        numpy.testing.assert_array_equal(sgiimage.read(source, bits=other), expected)

        # write(bits=) converts on the way as convert --bits does.
        ours = tmp_path / f"ours{bits}.sgi"
        sgiimage.write(ours, pixels, compression=compression, bits=other)
        theirs = tmp_path / f"theirs{bits}.sgi"
        pam = tmp_path / f"in{bits}.pam"
        images.write_pam(pam, as_image(pixels))
        run_tool(tool, "convert", "--bits", str(other), *(["--raw"] if compression == "none" else []),
                 pam, theirs)
        assert ours.read_bytes() == theirs.read_bytes()


def test_grey_two_dimensional_and_big_endian_arrays_are_written_as_their_values(tmp_path):
    grey = make_pixels(9, 4, 1, 16)[:, :, 0]
    sgiimage.write(tmp_path / "a.sgi", grey)
    sgiimage.write(tmp_path / "b.sgi", grey.astype(">u2"))
    sgiimage.write(tmp_path / "c.sgi", numpy.asfortranarray(grey))
    for name in ("a.sgi", "b.sgi", "c.sgi"):
        numpy.testing.assert_array_equal(sgiimage.read(tmp_path / name)[:, :, 0], grey)
    assert (tmp_path / "a.sgi").read_bytes() == (tmp_path / "b.sgi").read_bytes()


def test_every_kind_of_source_reads_the_same(tmp_path):
    pixels = make_pixels(33, 5, 3, 16)
    path = tmp_path / "x.sgi"
    sgiimage.write(path, pixels)
    data = path.read_bytes()
    with open(path, "rb") as f:
        from_file = sgiimage.read(f)
        assert f.tell() == len(data)  # consumed, as a read leaves it
    # A file object that stands past a prefix is read from where it stands.
    prefixed = io.BytesIO(b"prefix" + data)
    prefixed.read(6)
    sources = {
        "str": str(path), "bytes path": os.fsencode(path), "PathLike": path,
        "bytes": data, "bytearray": bytearray(data), "memoryview": memoryview(data),
        "BytesIO": io.BytesIO(data), "prefixed BytesIO": prefixed, "file": None,
    }
    for kind, source in sources.items():
        got = from_file if source is None else sgiimage.read(source)
        numpy.testing.assert_array_equal(got, pixels, err_msg=kind)


def test_fifos_are_read_and_written_as_streams_with_the_gil_released(tmp_path):
    # The other end of each FIFO is a Python thread, which could not run
    # while read() or write() held the GIL: a held GIL would hang, so the
    # process is ended with the threads' tracebacks after a minute.
    faulthandler.dump_traceback_later(60, exit=True)
    pixels = make_pixels(50, 4, 3, 16)
    data = io.BytesIO()
    sgiimage.write(data, pixels)
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    writer = threading.Thread(target=lambda: fifo.write_bytes(data.getvalue()), daemon=True)
    writer.start()
    numpy.testing.assert_array_equal(sgiimage.read(fifo), pixels)
    writer.join(30)
    received = []
    reader = threading.Thread(target=lambda: received.append(fifo.read_bytes()), daemon=True)
    reader.start()
    sgiimage.write(fifo, pixels)
    reader.join(30)
    faulthandler.cancel_dump_traceback_later()
    assert received == [data.getvalue()]
    with pytest.raises(sgiimage.SgiFormatError, match="/dev/zero: not an SGI image"):
        sgiimage.read("/dev/zero")


def test_names_of_any_bytes_and_the_name_dash(tmp_path, tool, monkeypatch):
    pixels = make_pixels(5, 3, 4, 8)
    odd = os.fsencode(tmp_path) + b"/caf\xe9 \xff\x01.sgi"
    sgiimage.write(odd, pixels)
    assert os.path.exists(odd)
    numpy.testing.assert_array_equal(sgiimage.read(odd), pixels)
    numpy.testing.assert_array_equal(sgiimage.read(os.fsdecode(odd)), pixels)
    assert sgiimage.info(odd)["file"] == os.fsdecode(odd)
    # The tool reads what we wrote under that name.
    assert run_tool(tool, "check", odd).stdout.endswith(b": clean\n")
    # "-" is a file here, not a standard stream.
    monkeypatch.chdir(tmp_path)
    sgiimage.write("-", pixels)
    numpy.testing.assert_array_equal(sgiimage.read("-"), pixels)
    assert sgiimage.check("-")["file"] == "-"


def test_write_to_file_objects_gives_the_bytes_of_a_path(tmp_path):
    pixels = make_pixels(40, 6, 2, 16)
    sgiimage.write(tmp_path / "x.sgi", pixels, name="n")
    memory = io.BytesIO()
    sgiimage.write(memory, pixels, name="n")
    with open(tmp_path / "y.sgi", "wb") as f:
        sgiimage.write(f, pixels, name="n")
    expected = (tmp_path / "x.sgi").read_bytes()
    assert memory.getvalue() == expected
    assert (tmp_path / "y.sgi").read_bytes() == expected


def test_replacing_keeps_permissions_and_new_files_follow_the_umask(tmp_path):
    pixels = make_pixels(3, 3, 1, 8)
    kept = tmp_path / "kept.sgi"
    kept.write_bytes(b"old")
    os.chmod(kept, 0o640)
    sgiimage.write(kept, pixels)
    assert os.stat(kept).st_mode & 0o777 == 0o640
    old = os.umask(0o077)
    try:
        sgiimage.write(tmp_path / "new.sgi", pixels)
    finally:
        os.umask(old)
    assert os.stat(tmp_path / "new.sgi").st_mode & 0o777 == 0o600
    assert sorted(p.name for p in tmp_path.iterdir()) == ["kept.sgi", "new.sgi"]


def test_empty_image_in_a_file_reads_as_an_empty_array():
    header = bytearray(512)
    header[0:2] = b"\x01\xda"
    header[3] = 1            # BPC
    header[5] = 2            # DIMENSION
    header[6:8] = (0).to_bytes(2, "big")   # XSIZE 0
    header[8:10] = (3).to_bytes(2, "big")  # YSIZE
    header[10:12] = (1).to_bytes(2, "big")  # ZSIZE
    header[16:20] = (255).to_bytes(4, "big")
    got = sgiimage.read(bytes(header))
    assert got.shape == (3, 0, 1) and got.dtype == numpy.uint8
