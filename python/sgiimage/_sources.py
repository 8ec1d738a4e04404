# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""What read(), info() and check() take, and write() writes to: a path, a
binary file object, or bytes, each turned into what the extension takes (the
system's bytes for a path, a buffer for contents) with the name that
messages and records give it."""

import io
import os
import stat
from dataclasses import dataclass


@dataclass
class Source:
    path: bytes = None     # the system's bytes of a path, for the kernel's open
    data: object = None    # else the contents, a buffer
    name: object = None    # as messages name it: a str, or None for contents alone
    named: bool = True     # whether records name it (paths) or give null (contents)


def file_name(f):
    """A file object's name for messages."""
    name = getattr(f, "name", None)
    if isinstance(name, (str, bytes, os.PathLike)):
        return os.fsdecode(name)
    return "<file object>"


def _regular_descriptor(f):
    """A file object's descriptor, where it reads a regular file from its
    start: the kernel can then open the file itself instead of a copy."""
    try:
        if not f.readable() or f.tell() != 0:
            return None
        fd = f.fileno()
        return fd if stat.S_ISREG(os.fstat(fd).st_mode) else None
    except (AttributeError, OSError, ValueError, io.UnsupportedOperation):
        return None


def is_path(target):
    """str, os.PathLike, or bytes without NUL (no path holds one; every SGI
    header does, in the high byte of DIMENSION)."""
    if isinstance(target, (str, os.PathLike)):
        return True
    return isinstance(target, bytes) and b"\0" not in target


def source_of(source):
    if is_path(source):
        path = os.fsencode(os.fspath(source))
        return Source(path=path, name=os.fsdecode(path))
    if isinstance(source, (bytes, bytearray, memoryview)):
        view = memoryview(source)
        if not view.c_contiguous:
            view = memoryview(view.tobytes())
        return Source(data=view.cast("B"), name=None, named=False)
    if hasattr(source, "read"):
        name = file_name(source)
        fd = _regular_descriptor(source)
        if fd is not None:
            # Read through the descriptor, then left at the end as a read leaves it.
            size = os.fstat(fd).st_size
            source.seek(size)
            return Source(path=b"/dev/fd/%d" % fd, name=name, named=False)
        data = source.read()
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError(f"{name}: the file object gave {type(data).__name__}, not bytes "
                            "(open it in binary mode)")
        return Source(data=memoryview(data).cast("B"), name=name, named=False)
    raise TypeError("expected a path (str, bytes or os.PathLike), a binary file object or bytes, "
                    f"not {type(source).__name__}")
