# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""A Pillow plugin that reads and writes SGI files through sgiimage.

    import sgiimage.pillow
    sgiimage.pillow.register()
    from PIL import Image
    Image.open("photo.rgb")                                    # as Pillow opens it
    image.save("out.sgi")                                      # run-length
    image.save("out.sgi", compression="none", name="harbour")  # uncompressed, named

register() replaces Pillow's own SGI plugin for Image.open and Image.save.
For every file that plugin reads it gives the same: modes L, RGB and RGBA,
two-byte samples by their high byte, format "SGI", MIME type image/sgi, the
``bpc=2`` save option. Beyond it: grey with alpha (LA) both ways, run-length
output (the default; ``compression="none"`` for uncompressed), an image name
(``name=``), files that Pillow's reader refuses (a row without the zero that
ends it, say), and with ``register(exact_grey16=True)`` 16-bit grey opened
as "I;16" with its samples exact; "I;16" images are saved at 16 bits.
sgiimage.read() is the exact path for every depth.

Images open lazily, as Pillow's plugins do: Image.open reads the 512-byte
header, load() the pixels.
"""

import numpy
from PIL import Image, ImageFile

from . import _api
from ._errors import SgiError

__all__ = ["register", "SgiImageFile"]

FORMAT = "SGI"
_MODES = {1: "L", 2: "LA", 3: "RGB", 4: "RGBA"}
_CHANNELS = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4, "I;16": 1}
_DECODER = "sgiimage"
_options = {"exact_grey16": False}


def _accept(prefix):
    return prefix[:2] == b"\x01\xda"


class SgiImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "SGI Image File Format"

    def _open(self):
        header = self.fp.read(512)
        try:
            record = _api.info(header)
        except SgiError as e:
            # Not an image of ours: Image.open goes on to the other plugins.
            raise SyntaxError(e.reason) from None
        channels, size = record["channels"], record["bytesPerSample"]
        if channels not in _MODES:
            raise ValueError("Unsupported SGI image mode")
        mode = _MODES[channels]
        if channels == 1 and size == 2 and _options["exact_grey16"]:
            mode = "I;16"
        self._set_mode(mode)
        self._size = (record["width"], record["height"])
        # The whole file is one tile, decoded by the filter on load().
        self.tile = [(_DECODER, (0, 0) + self.size, 0, (mode, channels, size))]

    def _set_mode(self, mode):
        # A plain attribute in Pillow 9, a property over _mode in later ones.
        if isinstance(getattr(type(self), "mode", None), property):
            self._mode = mode
        else:
            self.mode = mode


class _Decoder(ImageFile.PyDecoder):
    _pulls_fd = True

    def decode(self, buffer):
        mode, channels, size = self.args
        try:
            pixels = _api.read(self.fd, max_memory=None)
        except SgiError as e:
            raise OSError(str(e)) from e
        width, height = self.state.xsize, self.state.ysize
        if pixels.shape != (height, width, channels) or pixels.itemsize != size:
            raise OSError("the SGI file changed between its opening and its loading")
        if mode == "I;16":
            pixels = pixels.astype("<u2", copy=False)
        elif size == 2:
            # Pillow's own reading of two-byte samples: the high byte.
            pixels = (pixels >> 8).astype(numpy.uint8)
        self.set_as_raw(numpy.ascontiguousarray(pixels).tobytes(), mode)
        return -1, 0


def _save(im, fp, filename):
    options = im.encoderinfo
    if im.mode not in _CHANNELS:
        raise ValueError("Unsupported SGI image mode")
    bpc = options.get("bpc")
    if bpc not in (None, 1, 2):
        raise ValueError(f"bpc must be 1 or 2, not {bpc!r}")
    pixels = numpy.asarray(im)
    if im.mode == "I;16":
        pixels = pixels.astype(numpy.uint16)
    # bpc=2 widens by v * 257: the full 16-bit range, which Pillow's reader
    # (by the high byte) and ours (by (v + 128) // 257) both read back as v.
    _api.write(fp, pixels, compression=options.get("compression", "rle"), name=options.get("name"),
               bits=None if bpc is None else 8 * bpc)


def register(*, exact_grey16=False):
    """Makes Image.open and Image.save use sgiimage for SGI files.

    Image.init() runs first, so that Pillow's own SGI plugin, once loaded,
    cannot register itself over this one later. exact_grey16=True opens
    16-bit grey as mode "I;16", its samples exact, instead of "L" by the
    high byte. Calling it again changes the option.
    """
    Image.init()
    _options["exact_grey16"] = bool(exact_grey16)
    Image.register_open(FORMAT, SgiImageFile, _accept)
    Image.register_save(FORMAT, _save)
    Image.register_extensions(FORMAT, [".bw", ".rgb", ".rgba", ".sgi"])
    Image.register_mime(FORMAT, "image/sgi")
    Image.register_decoder(_DECODER, _Decoder)
