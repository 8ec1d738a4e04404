# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""Images as plain data, and the few file formats the interoperability suite
moves them through: PAM, PGM/PPM (8 and 16 bit) and PNG, written and read with
the standard library alone so that no peer is its own judge.

An Image holds its samples top row first, pixel by pixel, channel by channel,
as a flat list of ints from 0 to maxval.
"""

import struct
import zlib
from dataclasses import dataclass


@dataclass
class Image:
    width: int
    height: int
    channels: int
    maxval: int
    samples: list

    def row(self, y):
        n = self.width * self.channels
        return self.samples[y * n:(y + 1) * n]

    def to_8bit(self):
        """16-bit samples seen at 8 bits: (v + 128) // 257, the rounding our
        loader applies to two-byte SGI samples."""
        if self.maxval == 255:
            return self
        return Image(self.width, self.height, self.channels, 255,
                     [(v + 128) // 257 for v in self.samples])

    def grey_alpha(self):
        """Channel 0 and alpha of a four-channel image, as grey with alpha."""
        s = self.samples
        return Image(self.width, self.height, 2, self.maxval,
                     [v for i, v in enumerate(s) if i % 4 in (0, 3)])

    def drop_alpha(self):
        if self.channels not in (2, 4):
            return self
        n = self.channels
        keep = [s for i, s in enumerate(self.samples) if i % n != n - 1]
        return Image(self.width, self.height, n - 1, self.maxval, keep)

    def with_channels(self, channels):
        """The same picture with another channel count: grey spread to RGB, or
        an opaque alpha added."""
        if channels == self.channels:
            return self
        if self.channels == 1 and channels == 3:
            return Image(self.width, self.height, 3, self.maxval,
                         [v for v in self.samples for _ in range(3)])
        if self.channels == 3 and channels == 4:
            out = []
            for i in range(0, len(self.samples), 3):
                out.extend(self.samples[i:i + 3])
                out.append(self.maxval)
            return Image(self.width, self.height, 4, self.maxval, out)
        if self.channels == 1 and channels == 4:
            return self.with_channels(3).with_channels(4)
        if self.channels == 2 and channels == 4:
            out = []
            for i in range(0, len(self.samples), 2):
                out += [self.samples[i]] * 3 + [self.samples[i + 1]]
            return Image(self.width, self.height, 4, self.maxval, out)
        raise ValueError(f"no rule from {self.channels} to {channels} channels")


def first_difference(expected, actual):
    """None when the images agree exactly, else a short description of the
    first difference, for assertion messages."""
    for field in ("width", "height", "channels", "maxval"):
        a, b = getattr(expected, field), getattr(actual, field)
        if a != b:
            return f"{field}: expected {a}, got {b}"
    if expected.samples == actual.samples:
        return None
    n = expected.channels
    for i, (a, b) in enumerate(zip(expected.samples, actual.samples)):
        if a != b:
            pixel, channel = divmod(i, n)
            y, x = divmod(pixel, expected.width)
            count = sum(1 for p, q in zip(expected.samples, actual.samples) if p != q)
            return (f"{count} samples differ; first at x={x} y={y} (top row 0) "
                    f"channel {channel}: expected {a}, got {b}")
    return "sample counts differ"


# ---------------------------------------------------------------------------
# Netpbm family

def _pack(samples, maxval):
    if maxval < 256:
        return bytes(samples)
    return struct.pack(f">{len(samples)}H", *samples)


def _unpack(data, count, maxval):
    if maxval < 256:
        return list(data[:count])
    return list(struct.unpack(f">{count}H", data[:2 * count]))


def write_pam(path, image):
    tupltype = {1: "GRAYSCALE", 2: "GRAYSCALE_ALPHA", 3: "RGB", 4: "RGB_ALPHA"}[image.channels]
    header = (f"P7\nWIDTH {image.width}\nHEIGHT {image.height}\nDEPTH {image.channels}\n"
              f"MAXVAL {image.maxval}\nTUPLTYPE {tupltype}\nENDHDR\n")
    with open(path, "wb") as f:
        f.write(header.encode("ascii") + _pack(image.samples, image.maxval))


def write_pnm(path, image):
    """PGM for one channel, PPM for three."""
    magic = {1: "P5", 3: "P6"}[image.channels]
    header = f"{magic}\n{image.width} {image.height}\n{image.maxval}\n"
    with open(path, "wb") as f:
        f.write(header.encode("ascii") + _pack(image.samples, image.maxval))


def _pnm_tokens(data, pos, count):
    """count whitespace-separated header tokens from pos, skipping comments;
    returns them and the position after the single whitespace that ends the
    last one."""
    tokens = []
    while len(tokens) < count:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while data[pos:pos + 1] not in (b"\n", b""):
                pos += 1
            continue
        start = pos
        while pos < len(data) and not data[pos:pos + 1].isspace():
            pos += 1
        tokens.append(data[start:pos].decode("ascii"))
    return tokens, pos + 1


def read_pnm(path):
    """Reads P2, P3, P5, P6 and P7 (one image)."""
    with open(path, "rb") as f:
        data = f.read()
    magic = data[:2]
    if magic == b"P7":
        end = data.index(b"ENDHDR\n")
        fields = {}
        for line in data[3:end].decode("ascii").splitlines():
            line = line.strip()
            if line and not line.startswith("#"):
                key, _, value = line.partition(" ")
                fields[key] = value.strip()
        w, h = int(fields["WIDTH"]), int(fields["HEIGHT"])
        depth, maxval = int(fields["DEPTH"]), int(fields["MAXVAL"])
        body = data[end + 7:]
        return Image(w, h, depth, maxval, _unpack(body, w * h * depth, maxval))
    if magic in (b"P2", b"P3", b"P5", b"P6"):
        (w, h, maxval), pos = _pnm_tokens(data, 2, 3)
        w, h, maxval = int(w), int(h), int(maxval)
        depth = 1 if magic in (b"P2", b"P5") else 3
        count = w * h * depth
        if magic in (b"P2", b"P3"):
            values = [int(t) for t in data[pos - 1:].split()[:count]]
        else:
            values = _unpack(data[pos:], count, maxval)
        return Image(w, h, depth, maxval, values)
    raise ValueError(f"{path}: not a PNM or PAM file ({magic!r})")


# ---------------------------------------------------------------------------
# PNG: written unfiltered; read with every filter type, grey, grey+alpha, RGB,
# RGBA and palette, 8 and 16 bits (and palette/grey below 8 bits).

_PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
_PNG_COLOUR_TYPE = {1: 0, 2: 4, 3: 2, 4: 6}


def _chunk(kind, body):
    return (struct.pack(">I", len(body)) + kind + body +
            struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))


def write_png(path, image):
    depth = 8 if image.maxval == 255 else 16
    if image.maxval not in (255, 65535):
        raise ValueError("PNG holds maxval 255 or 65535")
    raw = bytearray()
    for y in range(image.height):
        raw.append(0)
        raw += _pack(image.row(y), image.maxval)
    ihdr = struct.pack(">IIBBBBB", image.width, image.height, depth,
                       _PNG_COLOUR_TYPE[image.channels], 0, 0, 0)
    with open(path, "wb") as f:
        f.write(_PNG_SIGNATURE + _chunk(b"IHDR", ihdr) +
                _chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + _chunk(b"IEND", b""))


def _unfilter(data, height, stride, bpp):
    out = bytearray()
    prev = bytearray(stride)
    pos = 0
    for _ in range(height):
        kind = data[pos]
        line = bytearray(data[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        out += line
        prev = line
    return bytes(out)


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(_PNG_SIGNATURE):
        raise ValueError(f"{path}: not a PNG file")
    pos = 8
    idat = bytearray()
    palette = None
    transparency = None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if interlace:
                raise ValueError(f"{path}: interlaced PNG not supported here")
        elif kind == b"PLTE":
            palette = body
        elif kind == b"tRNS":
            transparency = body
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    bits_per_pixel = depth * channels
    stride = (w * bits_per_pixel + 7) // 8
    raw = _unfilter(zlib.decompress(bytes(idat)), h, stride, max(1, bits_per_pixel // 8))
    samples = []
    for y in range(h):
        line = raw[y * stride:(y + 1) * stride]
        if depth == 16:
            samples += struct.unpack(f">{w * channels}H", line)
        elif depth == 8:
            samples += line
        else:
            per_byte = 8 // depth
            mask = (1 << depth) - 1
            for x in range(w):
                byte = line[x // per_byte]
                shift = 8 - depth * (x % per_byte + 1)
                samples.append((byte >> shift) & mask)
    maxval = (1 << depth) - 1
    if colour == 3:
        rgb = []
        opaque = transparency is None
        for index in samples:
            rgb += palette[3 * index:3 * index + 3]
            if not opaque:
                rgb.append(transparency[index] if index < len(transparency) else 255)
        return Image(w, h, 3 if opaque else 4, 255, rgb)
    if colour == 0 and depth < 8:
        samples = [v * 255 // maxval for v in samples]
        maxval = 255
    return Image(w, h, channels, maxval, list(samples))


def read_image(path):
    """PNG or any of the netpbm family, by content."""
    with open(path, "rb") as f:
        start = f.read(8)
    return read_png(path) if start == _PNG_SIGNATURE else read_pnm(path)


def write_image(path, image):
    """By extension: .png, .pam, .pgm or .ppm."""
    path = str(path)
    if path.endswith(".png"):
        write_png(path, image)
    elif path.endswith(".pam"):
        write_pam(path, image)
    elif path.endswith((".pgm", ".ppm")):
        write_pnm(path, image)
    else:
        raise ValueError(f"{path}: unknown extension")


# ---------------------------------------------------------------------------
# What an SGI file's header says, to record which variant a peer wrote.

@dataclass
class SgiVariant:
    storage: int        # 0 uncompressed, 1 run-length
    bytes_per_sample: int
    dimension: int
    width: int
    height: int
    channels: int
    pixmin: int
    pixmax: int
    colormap: int

    @property
    def rle(self):
        return self.storage == 1


def read_sgi_variant(path):
    with open(path, "rb") as f:
        h = f.read(512)
    if len(h) < 512:
        raise ValueError(f"{path}: {len(h)} bytes, shorter than an SGI header")
    magic, storage, bpc, dimension, x, y, z, pmin, pmax = struct.unpack(">HBBHHHHII", h[:20])
    if magic != 474:
        raise ValueError(f"{path}: magic {magic:#x}, not an SGI file")
    (colormap,) = struct.unpack(">I", h[104:108])
    return SgiVariant(storage, bpc, dimension, x, y, z, pmin, pmax, colormap)


# ---------------------------------------------------------------------------
# SGI, decoded by the suite itself: either storage, one- or two-byte samples,
# any channel count. Written from the format's description alone, so that it
# can judge other readers; it trusts its input (no hostile files here).

def decode_sgi(data):
    """The image of an SGI file's bytes, top row first, maxval 255 or 65535."""
    magic, storage, bpc, _dimension, width, height, channels = struct.unpack(">HBBHHHH", data[:12])
    if magic != 474 or storage not in (0, 1) or bpc not in (1, 2):
        raise ValueError(f"not an SGI file this reader takes (magic {magic}, storage {storage}, bpc {bpc})")
    fmt = ">B" if bpc == 1 else ">H"

    def value(pos):
        return struct.unpack_from(fmt, data, pos)[0]

    def row(channel, y):
        if storage == 0:
            start = 512 + (channel * height + y) * width * bpc
            return [value(start + x * bpc) for x in range(width)]
        index = channel * height + y
        (start,) = struct.unpack_from(">I", data, 512 + 4 * index)
        out, pos = [], start
        while len(out) < width:
            control = value(pos)
            pos += bpc
            count = control & 0x7F
            if count == 0:
                break
            if control & 0x80:
                out += [value(pos + i * bpc) for i in range(count)]
                pos += count * bpc
            else:
                out += [value(pos)] * count
                pos += bpc
        return out[:width]

    samples = []
    for y in reversed(range(height)):  # the file's row 0 is the bottom row
        planes = [row(c, y) for c in range(channels)]
        for x in range(width):
            samples.extend(p[x] for p in planes)
    return Image(width, height, channels, 255 if bpc == 1 else 65535, samples)


def read_sgi(path):
    with open(path, "rb") as f:
        return decode_sgi(f.read())
