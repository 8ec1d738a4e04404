# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""read(), write(), info() and check()."""

import json
import os

import numpy

from . import _native
from ._errors import error_for
from ._sources import file_name, is_path, source_of

__all__ = ["read", "write", "info", "check", "DEFAULT_MAX_MEMORY"]

# The filter module beside the extension, as the wheel installs it; else by
# its SONAME from the system's libraries, where a system package of this
# package finds the library package's.
_MODULE = "libsgi_filter.so.1"
_BESIDE = os.path.join(os.path.dirname(os.path.abspath(__file__)), _MODULE)
_native.open_module(_BESIDE if os.path.exists(_BESIDE) else _MODULE)

# As sgitool's --max-memory: a run-length file of a few megabytes can claim
# 65535 x 65535 x 4 samples of 2 bytes (34 GB), whose array this refuses.
DEFAULT_MAX_MEMORY = 1 << 30


def _raise(name, failure, record=None):
    status, errno, reason = failure.args
    raise error_for(name, status, _native.status_name(status), reason, errno or None, record) from None


def read(source, *, bits=None, max_memory=DEFAULT_MAX_MEMORY):
    """Reads an SGI image into a numpy array.

    source      a path (str, bytes or os.PathLike; any bytes in the name), a
                binary file object (read from where it stands), or the file's
                contents as bytes, bytearray or memoryview. bytes with no NUL
                byte in them are a path, since no path holds one and every SGI
                header does.
    bits        None: the samples as the file holds them, uint8 for one-byte
                samples (BPC 1) and uint16 for two-byte ones (BPC 2); 8
                narrows two-byte samples by (v + 128) // 257, as
                ``sgitool convert --bits 8`` does; 16 widens one-byte ones by
                v * 257.
    max_memory  the largest array, in bytes, that is made (None: no limit);
                a larger one raises SgiMemoryError before anything is
                allocated.

    Returns an array of shape (height, width, channels), row 0 the top row,
    channels as the file holds them: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA.
    Raises SgiFileError (an OSError) when the file cannot be opened,
    SgiFormatError (a ValueError) when its contents are damaged or not an SGI
    image, SgiMemoryError (a MemoryError) past max_memory. The GIL is released
    while the file is read.
    """
    if bits not in (None, 8, 16):
        raise ValueError(f"bits must be None, 8 or 16, not {bits!r}")
    if max_memory is not None and max_memory < 1:
        raise ValueError(f"max_memory must be positive or None, not {max_memory!r}")
    src = source_of(source)
    limit = 0 if max_memory is None else int(max_memory)
    try:
        if src.path is not None:
            return _native.read_path(src.path, bits or 0, limit)
        return _native.read_bytes(src.data, bits or 0, limit)
    except _native.Failure as failure:
        _raise(src.name, failure)


def _samples(array, name):
    """array as C-contiguous (height, width, channels) samples in the
    machine's order."""
    a = numpy.asarray(array)
    if a.dtype.kind != "u" or a.dtype.itemsize not in (1, 2):
        raise error_for(name, -29, "FLT_BAD_SAMPLE_SIZE",
                        f"unsupported array dtype {a.dtype} (uint8 or uint16 are written)")
    if a.ndim == 2:
        a = a[:, :, numpy.newaxis]
    if a.ndim != 3:
        raise error_for(name, -28, "FLT_BAD_CHANNELS",
                        f"unsupported array shape {a.shape} ((height, width) or (height, width, channels))")
    if not a.dtype.isnative:
        a = a.astype(a.dtype.newbyteorder("="))
    return numpy.ascontiguousarray(a)


def _image_name(name, shown):
    if name is None:
        return b""
    raw = name.encode("utf-8") if isinstance(name, str) else bytes(name)
    if b"\0" in raw:
        raise ValueError(f"{shown}: the image name holds a NUL byte")
    return raw


def write(target, array, *, compression="rle", name=None, bits=None, sync=True):
    """Writes a numpy array as an SGI file.

    target       a path (str, bytes or os.PathLike), written to a temporary
                 file beside it and renamed over it only once the file is
                 complete (on failure nothing is left and an existing file is
                 as it was), or a binary file object, which gets the whole
                 file in one write once it is complete
    array        uint8 (BPC 1) or uint16 (BPC 2) samples, (height, width) for
                 grey or (height, width, channels) with 1 to 4 channels (grey,
                 grey and alpha, RGB, RGBA), row 0 the top row
    compression  "rle" (run-length, the default) or "none"
    name         IMAGENAME, str (UTF-8) or bytes, at most 79 bytes
    bits         None: samples of the array's size; 8 narrows uint16 samples
                 by (v + 128) // 257 and 16 widens uint8 ones by v * 257, as
                 ``sgitool convert --bits`` does
    sync         for a path: the file's data, then its folder's entry, flushed
                 to the disk before and after the rename, so that a power cut
                 leaves the old file or the new one (False for scratch work,
                 as ``sgitool --no-sync``)

    The file is byte for byte what ``sgitool convert`` writes for the same
    samples. Raises SgiFileError when the file cannot be created or written
    and SgiFormatError when the array cannot be an SGI image. The GIL is
    released while the file is written.
    """
    if compression not in ("rle", "none"):
        raise ValueError(f"compression must be 'rle' or 'none', not {compression!r}")
    if bits not in (None, 8, 16):
        raise ValueError(f"bits must be None, 8 or 16, not {bits!r}")
    run_length = compression == "rle"
    to_path = is_path(target)
    if not to_path and not hasattr(target, "write"):
        raise TypeError("expected a path (str, bytes or os.PathLike) or a binary file object, "
                        f"not {type(target).__name__}")
    shown = os.fsdecode(os.fspath(target)) if to_path else file_name(target)
    samples = _samples(array, shown)
    image_name = _image_name(name, shown)
    try:
        if to_path:
            _native.write_path(os.fsencode(os.fspath(target)), samples, run_length, image_name, bits or 0,
                               bool(sync))
            return
        saved = _native.write_bytes(samples, run_length, image_name, bits or 0)
    except _native.Failure as failure:
        _raise(shown, failure)
    # The file as the save left it in memory, handed over without a copy.
    target.write(memoryview(saved))


def _record(source, native_path, native_bytes):
    src = source_of(source)
    try:
        if src.path is not None:
            status, text, errno = native_path(src.path)
        else:
            status, text, errno = native_bytes(src.data)
    except _native.Failure as failure:
        _raise(src.name, failure)
    record = json.loads(text)
    record["file"] = src.name if src.named else None
    if status != 1:
        e = record["error"]
        raise error_for(src.name, status, e["name"], e["message"], errno or None, record)
    return record


def info(source):
    """The header of an SGI file as ``sgitool info --json`` describes it: a
    dict with the same fields and schema number (``schema``, ``file``,
    ``fileSize``, ``storage``, ``width``, ``height``, ``channels``,
    ``bytesPerSample``, ... and ``fltInfo``, the filter's own answer).

    source is what read() takes. For contents (bytes or a file object),
    ``file`` is None and ``fileSize`` the bytes read. A file that cannot be
    described raises SgiError, whose ``record`` is the error record that the
    tool prints for it.
    """
    return _record(source, _native.info_path, _native.info_bytes)


def check(source):
    """What is damaged or unusual in an SGI file, as ``sgitool check --json``
    tells it: a dict with ``schema``, ``file``, ``fileSize``, ``damaged`` and
    ``findings`` (each with ``severity``, ``kind``, ``message``, ``count``
    and, for rows, ``channel`` and ``row``). A damaged file is a record with
    ``damaged`` true, not an error; a file that cannot be read raises
    SgiError, whose ``record`` is the tool's error record.
    """
    return _record(source, _native.check_path, _native.check_bytes)
