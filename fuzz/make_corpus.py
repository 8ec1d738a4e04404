#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

Every file is made here from the format's rules, with a small encoder of its
own, so the seeds do not depend on the filter they exercise. The output is
deterministic; run it again after changing it and commit the result.

  fuzz_load       SGI files of every kind (both storages, 1/3/4 channels, BPC 1
                  and 2, odd widths, hostile tables, truncations), each followed
                  by the four steering bytes that fuzz_load.cpp describes
  fuzz_decode     a width (two bytes, big-endian) and a compressed row
  fuzz_roundtrip  save options, a size and a fault, then sample bytes
"""

import os
import random
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def header(storage=0, bpc=1, dimension=3, width=1, height=1, channels=1, colormap=0,
           magic=474):
    h = bytearray(512)
    struct.pack_into(">HBBHHHH", h, 0, magic, storage, bpc, dimension, width, height, channels)
    struct.pack_into(">ii", h, 12, 0, 255 if bpc == 1 else 65535)
    h[24:24 + 4] = b"seed"
    struct.pack_into(">I", h, 104, colormap)
    return bytes(h)


def encode_items(samples, word):
    """Runs of three or more become run items, everything else literals;
    items hold at most 127 samples and the row ends with a zero count."""
    pack = (lambda v: struct.pack(">H", v)) if word else (lambda v: bytes([v]))
    out = bytearray()
    i = 0
    n = len(samples)
    literal = []

    def flush():
        while literal:
            chunk = literal[:127]
            del literal[:127]
            out.extend(pack(0x80 | len(chunk)))
            for v in chunk:
                out.extend(pack(v))

    while i < n:
        j = i
        while j < n and samples[j] == samples[i] and j - i < 127:
            j += 1
        if j - i >= 3:
            flush()
            out.extend(pack(j - i))
            out.extend(pack(samples[i]))
            i = j
        else:
            literal.append(samples[i])
            i += 1
    flush()
    out.extend(pack(0))
    return bytes(out)


def planes(width, height, channels, rng, kind):
    """Sample values plane by plane, file row 0 first; kind picks the texture."""
    top = 255
    rows = []
    for c in range(channels):
        for r in range(height):
            if kind == "flat":
                row = [(40 * c + 7) % 256] * width
            elif kind == "ramp":
                row = [(x * 9 + r * 5 + c * 60) % 256 for x in range(width)]
            else:
                row = []
                while len(row) < width:
                    v = rng.randrange(256)
                    row.extend([v] * rng.choice((1, 1, 2, 3, 5, 130)))
                row = row[:width]
            rows.append([min(v, top) for v in row])
    return rows


def sgi_file(width, height, channels, storage, bpc, rng, kind="mixed", dimension=None):
    if dimension is None:
        dimension = 2 if channels == 1 else 3
    rows = planes(width, height, channels, rng, kind)
    head = header(storage, bpc, dimension, width, height, channels)
    widen = (lambda v: v * 257) if bpc == 2 else (lambda v: v)
    if storage == 0:
        body = bytearray()
        for row in rows:
            for v in row:
                body.extend(struct.pack(">H", widen(v)) if bpc == 2 else bytes([v]))
        return head + bytes(body)
    encoded = [encode_items([widen(v) for v in row], bpc == 2) for row in rows]
    m = 4 * len(rows)
    position = 512 + 2 * m
    starts, lengths = [], []
    for e in encoded:
        starts.append(position)
        lengths.append(len(e))
        position += len(e)
    tables = struct.pack(">%dI" % len(rows), *starts) + struct.pack(">%dI" % len(rows), *lengths)
    return head + tables + b"".join(encoded)


def set_entry(data, channels, height, index, start=None, length=None):
    """Rewrites one entry of a run-length file's tables."""
    b = bytearray(data)
    m = 4 * channels * height
    if start is not None:
        struct.pack_into(">I", b, 512 + 4 * index, start & 0xFFFFFFFF)
    if length is not None:
        struct.pack_into(">I", b, 512 + m + 4 * index, length & 0xFFFFFFFF)
    return bytes(b)


def load_files(rng):
    files = {}
    # Every storage, channel count and sample size, with odd and even widths.
    for storage in (0, 1):
        for bpc in (1, 2):
            for channels in (1, 3, 4):
                for width, height in ((1, 1), (3, 2), (5, 3), (8, 1)):
                    name = "s%d_b%d_z%d_%dx%d" % (storage, bpc, channels, width, height)
                    files[name] = sgi_file(width, height, channels, storage, bpc, rng)
    for kind in ("flat", "ramp"):
        files["rle_rgb_130x2_" + kind] = sgi_file(130, 2, 3, 1, 1, rng, kind)
    files["rle_grey_260x1"] = sgi_file(260, 1, 1, 1, 1, rng)
    files["raw_rgba_129x2"] = sgi_file(129, 2, 4, 0, 1, rng, "ramp")
    files["rle16_grey_130x1"] = sgi_file(130, 1, 1, 1, 2, rng)
    files["dimension1_raw"] = sgi_file(4, 1, 1, 0, 1, rng, dimension=1)

    # Headers the check refuses, and values it lets through.
    base = dict(storage=0, bpc=1, dimension=2, width=2, height=2, channels=1)
    odd_headers = {
        "magic_swapped": dict(magic=0xDA01),
        "storage_2": dict(storage=2),
        "bpc_0": dict(bpc=0),
        "bpc_3": dict(bpc=3),
        "dimension_0": dict(dimension=0),
        "dimension_4": dict(dimension=4),
        "colormap_3": dict(colormap=3),
        "colormap_4": dict(colormap=4),
        "colormap_256": dict(colormap=256),
        "zsize_0": dict(channels=0),
        "zsize_2": dict(channels=2),
        "zsize_5": dict(channels=5),
        "width_0": dict(width=0),
        "height_0": dict(height=0),
        "rle_height_0": dict(storage=1, height=0),
        "rle_width_0": dict(storage=1, width=0),
    }
    for name, change in odd_headers.items():
        fields = dict(base)
        fields.update(change)
        files["header_" + name] = header(**fields) + bytes(range(16))

    # A 512-byte file that claims gigabytes must fail fast and small.
    for storage in (0, 1):
        files["huge_claim_s%d" % storage] = header(storage, 1, 3, 65535, 65535, 4)
        files["huge_claim_s%d_bpc2" % storage] = header(storage, 2, 3, 65535, 65535, 4)
    files["wide_one_row"] = header(0, 1, 2, 65535, 1, 1) + bytes(300)
    files["tall_one_column"] = header(1, 1, 2, 1, 65535, 1) + bytes(64)

    # Truncations: inside the header, the tables and the rows.
    rgb = sgi_file(5, 3, 3, 1, 1, rng)
    raw = sgi_file(5, 3, 3, 0, 1, rng)
    for cut in (0, 1, 511, 512, 513, 512 + 36, 512 + 71, len(rgb) - 1):
        files["rle_cut_%d" % cut] = rgb[:cut]
    for cut in (512 + 14, 512 + 15, len(raw) - 1):
        files["raw_cut_%d" % cut] = raw[:cut]

    # Hostile tables in a run-length file of 3 channels, 5 wide, 3 high.
    hostile = {
        "start_past_eof": dict(start=0x7FFFFFFF),
        "start_max": dict(start=0xFFFFFFFF),
        "start_in_header": dict(start=0),
        "length_2w": dict(length=10),
        "length_2w_plus_1": dict(length=11),
        "length_2w_plus_2": dict(length=12),
        "length_max": dict(length=0xFFFFFFFF),
        "length_0": dict(length=0),
        "length_1": dict(length=1),
        "start_eof_length_0": dict(start=len(rgb), length=0),
    }
    for name, change in hostile.items():
        for index in (0, 8):
            files["table_%s_%d" % (name, index)] = set_entry(rgb, 3, 3, index, **change)
    # Every row the same bytes, and rows that overlap the tables.
    same = rgb
    for index in range(9):
        same = set_entry(same, 3, 3, index, start=512 + 72)
    files["table_rows_overlap_tables"] = same
    # A run-length row whose items claim more than the row holds.
    files["rows_overrun"] = rgb[:512 + 72] + bytes([0xFF, 1, 2]) + rgb[512 + 75:]
    files["rows_zero_items"] = rgb[:512 + 72] + bytes([0, 9, 0x80, 0, 0]) + rgb[512 + 77:]

    # Grey with alpha, which only the sample extension loads, at both sample
    # sizes; a generator of its own keeps the other seeds as they were.
    own = random.Random(1616)
    for storage in (0, 1):
        for bpc in (1, 2):
            for width, height in ((1, 1), (3, 2), (9, 3)):
                name = "s%d_b%d_z2_%dx%d" % (storage, bpc, width, height)
                files[name] = sgi_file(width, height, 2, storage, bpc, own)
    files["rle16_rgba_130x2"] = sgi_file(130, 2, 4, 1, 2, own)
    return files


# Steering bytes: which request, sink failure and kernel fault.
TRAILERS = {
    "": bytes([0, 0, 0, 0]),
    "+bpp8": bytes([4, 0, 0, 0]),
    "+bpp24": bytes([5, 0, 0, 0]),
    "+bpp32": bytes([6, 0, 0, 0]),
    "+bpp16": bytes([7, 0, 0, 0]),
    "+noname": bytes([8, 0, 0, 0]),
    "+info_at_end": bytes([0x10, 0, 0, 0]),
    "+info_read_fails": bytes([0x20, 0, 0, 0]),
    "+sink_fails_1": bytes([0, 1, 0, 0]),
    "+sink_fails_2": bytes([0, 0xC2, 0, 0]),
    "+call_fails_3": bytes([0, 0, 1, 3]),
    "+alloc_fails_1": bytes([0, 0, 2, 1]),
    "+alloc_fails_2": bytes([0, 0, 2, 2]),
    "+alloc_fails_3": bytes([0, 0, 2, 3]),
    "+alloc_fails_4": bytes([0, 0, 2, 4]),
    "+read_fails_2": bytes([0, 0, 3, 2]),
    "+read_short_3": bytes([0, 0, 4 | (1 << 3), 3]),
    "+seek_fails_1": bytes([0, 0, 5, 1]),
    "+open_fails": bytes([0, 0, 6, 1]),
    "+seek_answers_1": bytes([0, 0, 7, 1]),
    "+sample_record_size": bytes([0x40, 0, 0, 0]),
}


def load_corpus(rng):
    out = {}
    files = load_files(rng)
    steered = ("s1_b1_z3_5x3", "s0_b1_z4_3x2", "s1_b2_z1_3x2", "s0_b2_z3_3x2", "s1_b1_z1_1x1",
               "s1_b2_z2_3x2", "s0_b2_z2_9x3")
    for name, data in files.items():
        out[name] = data + TRAILERS[""]
        if name in steered:
            for suffix, trailer in TRAILERS.items():
                if suffix:
                    out[name + suffix] = data + trailer
    return out


def decode_corpus(rng):
    out = {}
    streams = {
        "run_literal": (6, "04 61 82 62 63"),
        "run": (10, "03 41"),
        "run_end": (10, "03 41 00"),
        "run_lone_count": (10, "03 41 02"),
        "empty_run_first": (10, "00 41 03 42"),
        "empty_literal_first": (10, "80 03 42"),
        "empty_runs_inside": (10, "03 41 00 00 02 42"),
        "run_past_width": (3, "05 41"),
        "literal_then_run_past_width": (4, "82 41 42 03 43"),
        "literal_past_length": (10, "85 41 42"),
        "empty_literals": (4, "80 80 80 02 41"),
        "zero_zero": (4, "00 00"),
        "one_byte": (10, "41"),
        "nothing": (10, ""),
        "width_0": (0, "03 41 00"),
        "width_max": (65535, "7f 41 7f 42 ff" + " 5a" * 127 + " 00"),
        "words_run": (5, "00 03 ff ff 00 00"),
        "words_literal": (3, "00 82 12 34 ab cd 00 00"),
        "words_cut": (4, "00 84 12 34 ab"),
    }
    for name, (width, text) in streams.items():
        out[name] = struct.pack(">H", width) + bytes.fromhex(text)
    for n in (1, 2, 3, 126, 127, 128, 129, 254, 255, 300):
        row = []
        while len(row) < n:
            v = rng.randrange(256)
            row.extend([v] * rng.choice((1, 2, 3, 4, 127, 128)))
        row = row[:n]
        out["encoded_%d" % n] = struct.pack(">H", n) + encode_items(row, False)
        out["row_%d" % n] = struct.pack(">H", n) + bytes(row)
        out["encoded16_%d" % n] = struct.pack(">H", n) + encode_items([v * 257 for v in row], True)
    for k in range(8):
        width = rng.choice((1, 7, 64, 300))
        out["noise_%d" % k] = struct.pack(">H", width) + bytes(rng.randrange(256) for _ in range(40))
    return out


def roundtrip_corpus(rng):
    out = {}
    depth = {8: 0, 24: 1, 32: 2}
    for bits, code in depth.items():
        for rle in (0, 1):
            for top_down in (0, 1):
                for runs in (0, 1):
                    for width, height in ((1, 1), (2, 3), (5, 2)):
                        mode = code | (rle << 2) | (top_down << 3) | (runs << 4)
                        name = "b%d_%s_%s_%s_%dx%d" % (bits, "rle" if rle else "raw",
                                                       "td" if top_down else "bu",
                                                       "runs" if runs else "bytes", width, height)
                        size = bytes([width & 0xFF, ((width >> 8) & 1) | (height << 1), 0, 0])
                        samples = bytes(rng.randrange(256) for _ in range(12))
                        if runs:
                            samples = bytes([2, 7, 0, 9, 130, 1, 0, 200])
                        out[name] = bytes([mode]) + size + samples
    for width in (127, 128, 129, 254, 255, 256, 300, 511):
        for runs in (0, 1):
            mode = 1 | 4 | (runs << 4)
            samples = bytes([126, 3, 0, 4, 1, 5, 127, 6]) if runs else bytes(range(7))
            name = "wide_%d_%s" % (width, "runs" if runs else "bytes")
            out[name] = bytes([mode, width & 0xFF, ((width >> 8) & 1) | (2 << 1), 0, 0]) + samples
    for height in (0, 63):
        out["height_%d" % height] = bytes([4, 3, height << 1, 0, 0, 1, 2, 3])
    out["width_0"] = bytes([5, 0, 3 << 1, 0, 0])
    for choice in range(1, 8):
        out["refused_%d" % choice] = bytes([3 | (choice << 5), 4, 4, 0, 0, 1])
    faults = {"call": 1, "write_short": 2 | (1 << 3), "getrow": 3, "prepare": 4, "alloc": 5,
              "open": 6, "seek": 7}
    for name, kind in faults.items():
        for nth in (1, 2, 5, 10):
            for rle in (0, 1):
                mode = 1 | (rle << 2)
                out["fault_%s_%d_%s" % (name, nth, "rle" if rle else "raw")] = bytes(
                    [mode, 3, 2 << 1, kind, nth, 9, 9, 9, 4, 5])

    # Through the sample extension (bit 7 of byte 2): 1 to 4 channels of one
    # or two bytes, either storage and orientation, refusals and faults.
    for channels in (1, 2, 3, 4):
        for two_bytes in (0, 1):
            for rle in (0, 1):
                for top_down in (0, 1):
                    for runs in (0, 1):
                        mode = (channels - 1) | (rle << 2) | (top_down << 3) | (runs << 4) | (two_bytes << 5)
                        name = "samples_z%d_b%d_%s_%s_%s" % (channels, two_bytes + 1, "rle" if rle else "raw",
                                                             "td" if top_down else "bu",
                                                             "runs" if runs else "bytes")
                        samples = bytes([2, 7, 0, 9, 130, 1, 0, 200]) if runs else bytes(range(1, 14))
                        out[name] = bytes([mode, 5, 0x80 | (3 << 1), 0, 0]) + samples
    for width in (127, 128, 129, 300):
        out["samples_wide_%d" % width] = bytes([1 | 4 | 0x20 | 0x10, width & 0xFF, 0x80 | ((width >> 8) & 1) | (2 << 1),
                                                0, 0, 126, 3, 0, 4, 1, 5, 127, 6])
    out["samples_width_0"] = bytes([1 | 4 | 0x20, 0, 0x80 | (3 << 1), 0, 0])
    for choice in range(7):
        out["samples_refused_%d" % choice] = bytes([0x40 | 1, 4, 0x80 | (4 << 1), 0, choice, 1])
    for name, kind in faults.items():
        for nth in (1, 3, 8):
            out["samples_fault_%s_%d" % (name, nth)] = bytes([1 | 4 | 0x20, 3, 0x80 | (2 << 1), kind, nth, 9, 9, 9, 4, 5])
    return out


def write(target, corpus):
    directory = os.path.join(HERE, "corpus", target)
    if os.path.isdir(directory):
        shutil.rmtree(directory)
    os.makedirs(directory)
    total = 0
    for name, data in sorted(corpus.items()):
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)
        total += len(data)
    print("%s: %d files, %d bytes" % (target, len(corpus), total))


def main():
    if len(sys.argv) > 1:
        sys.exit("usage: make_corpus.py")
    rng = random.Random(20240601)
    write("fuzz_load", load_corpus(rng))
    write("fuzz_decode", decode_corpus(rng))
    write("fuzz_roundtrip", roundtrip_corpus(rng))


if __name__ == "__main__":
    main()
