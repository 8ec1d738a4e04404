# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""info() and check() give the records of `sgitool info --json` and
`check --json`: compared field for field with the tool's, for a clean file,
notes and damage, and for files that cannot be described."""

import io
import json
import os

import pytest

import sgiimage
from conftest import make_pixels, run_tool


def tool_record(tool, command, path):
    done = run_tool(tool, command, "--json", path, check=False)
    (record,) = json.loads(done.stdout)
    return record


def damaged_rle(tmp_path):
    """A run-length file whose first row expands past the width."""
    path = tmp_path / "damaged.sgi"
    sgiimage.write(path, make_pixels(4, 2, 1, 8))
    data = bytearray(path.read_bytes())
    start = int.from_bytes(data[512:516], "big")
    data[start] = 0x7F   # a run of 127 in a row of 4
    path.write_bytes(bytes(data))
    return path


def with_notes(tmp_path):
    """Uncompressed, named, colour map 1, PIXMAX below the samples, bytes after the planes."""
    path = tmp_path / "notes.sgi"
    sgiimage.write(path, make_pixels(6, 3, 3, 16), compression="none", name="harbour")
    data = bytearray(path.read_bytes())
    data[16:20] = (1000).to_bytes(4, "big")
    data[104:108] = (1).to_bytes(4, "big")
    path.write_bytes(bytes(data) + b"tail")
    return path


def not_sgi(tmp_path):
    path = tmp_path / "not.sgi"
    path.write_bytes(b"\x01\xda\x02\x01" + bytes(600))   # STORAGE 2
    return path


MAKERS = [
    pytest.param(lambda p: (sgiimage.write(p / "clean.sgi", make_pixels(5, 4, 4, 8)), p / "clean.sgi")[1],
                 id="clean"),
    pytest.param(with_notes, id="notes"),
    pytest.param(damaged_rle, id="damaged"),
    pytest.param(not_sgi, id="not-sgi"),
]


@pytest.mark.parametrize("make", MAKERS)
@pytest.mark.parametrize("command", ["info", "check"])
def test_records_equal_the_tools(tmp_path, tool, make, command):
    path = make(tmp_path)
    expected = tool_record(tool, command, path)
    call = getattr(sgiimage, command)
    if "error" in expected:
        with pytest.raises(sgiimage.SgiFormatError) as raised:
            call(path)
        assert raised.value.record == expected
        assert raised.value.status == expected["error"]["status"]
        assert raised.value.status_name == expected["error"]["name"]
        assert str(raised.value) == f"{path}: {expected['error']['message']}"
        return
    assert call(path) == expected
    assert expected["schema"] == 1
    # Contents alone: the same record with no file name, the size of the bytes read.
    data = path.read_bytes()
    for source in (data, io.BytesIO(data)):
        got = call(source)
        assert got == dict(expected, file=None, fileSize=len(data))


def test_check_says_what_the_tool_says_about_damage_and_notes(tmp_path):
    damaged = sgiimage.check(damaged_rle(tmp_path))
    assert damaged["damaged"] is True
    assert [f["kind"] for f in damaged["findings"]] == ["row-past-width"]
    noted = sgiimage.check(with_notes(tmp_path))
    assert noted["damaged"] is False
    assert {"colormap-kind", "above-pixmax", "trailing-bytes"} <= {f["kind"] for f in noted["findings"]}


def test_a_file_that_cannot_be_opened_raises_with_the_tools_error_record(tmp_path, tool):
    missing = tmp_path / "missing.sgi"
    for command in ("info", "check"):
        with pytest.raises(FileNotFoundError) as raised:
            getattr(sgiimage, command)(missing)
        assert isinstance(raised.value, sgiimage.SgiFileError)
        assert raised.value.record == tool_record(tool, command, missing)
        assert raised.value.status_name == "FLT_OPEN_FAILED"
        assert os.fspath(missing) in str(raised.value)
