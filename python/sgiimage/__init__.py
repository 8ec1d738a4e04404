# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""SGI images (.sgi, .rgb, .rgba, .bw) in numpy, read and written by the
project's own SGI filter module: exact at 8 and 16 bits per sample, 1 to 4
channels, run-length or uncompressed.

    import sgiimage
    pixels = sgiimage.read("photo.rgb")          # (height, width, channels), uint8 or uint16
    sgiimage.write("copy.sgi", pixels, name="harbour")
    sgiimage.info("photo.rgb")["bytesPerSample"]
    sgiimage.check("photo.rgb")["damaged"]

sgiimage.pillow.register() makes Pillow's Image.open and Image.save use it
for SGI files.
"""

from . import _native
from ._api import DEFAULT_MAX_MEMORY, check, info, read, write
from ._errors import SgiError, SgiFileError, SgiFormatError, SgiMemoryError

__version__ = _native.__version__

__all__ = ["read", "write", "info", "check", "SgiError", "SgiFileError", "SgiFormatError",
           "SgiMemoryError", "DEFAULT_MAX_MEMORY"]
