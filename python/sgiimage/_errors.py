# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""The package's exceptions: one base class, split by what went wrong."""

import errno as _errno

__all__ = ["SgiError", "SgiFileError", "SgiFormatError", "SgiMemoryError"]


class SgiError(Exception):
    """A file that could not be read, written, described or checked.

    str(error) names the file and says what is wrong, for example
    ``photo.rgb: not an SGI image: STORAGE is 2 (0 or 1)``. Attributes:

    filename     the file as the caller named it: the path, a file object's
                 name, or None for bytes
    reason       what is wrong, without the file's name
    status       the filter's or the host's status code (an int)
    status_name  its constant, such as ``"FLT_BAD_HEADER"``
    record       for info() and check(): the error record that
                 ``sgitool info --json`` or ``check --json`` gives; else None
    """

    def __init__(self, filename, reason, status, status_name, errno=None, record=None):
        shown = "<bytes>" if filename is None else filename
        super().__init__(f"{shown}: {reason}")
        self.filename = filename
        self.reason = reason
        self.status = status
        self.status_name = status_name
        self.record = record
        if errno:
            self.errno = errno

    def __str__(self):
        return self.args[0]

    def __reduce__(self):
        # Unpickled whole, as a Dask worker's failure reaches its client.
        return (type(self), (self.filename, self.reason, self.status, self.status_name,
                             getattr(self, "errno", None), self.record))


class SgiFileError(SgiError, OSError):
    """A file that could not be opened, created or written; ``errno`` is the
    system's error number where the system gave one."""


class SgiFormatError(SgiError, ValueError):
    """Contents that are damaged, or that an SGI file cannot hold or this
    package does not read (not an SGI image, cut short, 5 channels...)."""


class SgiMemoryError(SgiError, MemoryError):
    """An image larger than ``max_memory``, or memory the kernel could not
    allocate."""


# So that `except FileNotFoundError` and its kind catch these too, as they
# catch the OSError of open().
class _SgiFileNotFoundError(SgiFileError, FileNotFoundError):
    pass


class _SgiPermissionError(SgiFileError, PermissionError):
    pass


class _SgiIsADirectoryError(SgiFileError, IsADirectoryError):
    pass


class _SgiNotADirectoryError(SgiFileError, NotADirectoryError):
    pass


_BY_ERRNO = {
    _errno.ENOENT: _SgiFileNotFoundError,
    _errno.EACCES: _SgiPermissionError,
    _errno.EPERM: _SgiPermissionError,
    _errno.EISDIR: _SgiIsADirectoryError,
    _errno.ENOTDIR: _SgiNotADirectoryError,
}

# Statuses (include/flt_status.h, host/host_status.h) that are about the
# file itself rather than its contents.
_FILE_STATUSES = {-10, -14, -5, -1001}   # open, create, write failed; output failed
_MEMORY_STATUSES = {-1, -1004}           # the kernel's allocator, the host's buffers


def error_for(filename, status, status_name, reason, errno=None, record=None):
    """The exception of the class that the status calls for."""
    if status in _FILE_STATUSES:
        cls = _BY_ERRNO.get(errno, SgiFileError)
    elif status in _MEMORY_STATUSES:
        cls = SgiMemoryError
    else:
        cls = SgiFormatError
    return cls(filename, reason, status, status_name, errno, record)
