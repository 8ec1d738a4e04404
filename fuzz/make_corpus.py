#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

Every file is made here from the format's rules, with a small encoder of its
own, so the seeds do not depend on the filter they exercise. The output is
deterministic; run it again after changing it and commit the result.

  fuzz_load       SGI files of every kind (both storages, 1/3/4 channels, BPC 1
                  and 2, odd widths, hostile tables, truncations), each followed
                  by the four steering bytes that fuzz_load.cpp describes
  fuzz_decode     a width (two bytes, big-endian) and a compressed row
  fuzz_roundtrip  save options, a size and a fault, then sample bytes; and
                  free requests (any bits per pixel, format code and size)
  fuzz_file_services  programs of opens, seeks, reads, writes and closes in
                  the encoding that fuzz_file_services.cpp describes, shaped
                  like a load's and a save's calls, and random ones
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
}


def load_corpus(rng):
    out = {}
    files = load_files(rng)
    steered = ("s1_b1_z3_5x3", "s0_b1_z4_3x2", "s1_b2_z1_3x2", "s0_b2_z3_3x2", "s1_b1_z1_1x1")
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
    # Free requests: bits per pixel, format code, width and height as int32.
    free_requests = {
        "bpp16_format0": (16, 0, 2, 2),
        "bpp_minus8": (-8, 142, 2, 2),
        "bpp1": (1, 143, 2, 2),
        "bpp_max": (0x7FFFFFFF, 143, 2, 2),
        "bpp_min": (-0x80000000, 142, 2, 2),
        "format141": (24, 141, 2, 2),
        "format_minus1": (8, -1, 2, 2),
        "width65536": (8, 142, 65536, 1),
        "width_max_height_negative": (32, 143, 0x7FFFFFFF, -1),
        "height65536": (24, 143, 1, 65536),
        "width_negative": (24, 142, -1, 2),
        "rgb_raw_3x2": (24, 142, 3, 2),
        "rgba_rle_5x3": (32, 143, 5, 3),
        "grey_rle_widest_row": (8, 143, 65535, 1),
        "rgba_raw_widest_row": (32, 142, 65535, 1),
        "grey_rle_tall_column": (8, 143, 1, 1024),
        "empty_tallest": (32, 143, 0, 65535),
        "empty_widest": (24, 142, 65535, 0),
        "largest_reaches_prepare": (32, 142, 65535, 65535),
        "rgb_rle_reaches_prepare": (24, 143, 300, 300),
    }
    for name, (bits, code, width, height) in free_requests.items():
        out["free_" + name] = bytes([3]) + struct.pack(">iiii", bits, code, width, height) + bytes(
            [0, 0, 5, 1, 2, 3, 4])
    for name, kind in (("write_short", 2 | (1 << 3)), ("alloc", 5), ("seek", 7)):
        out["free_fault_%s" % name] = bytes([3 | 0x08]) + struct.pack(">iiii", 24, 143, 700, 2) + bytes(
            [kind, 3, 7, 7, 7, 1, 2])
    return out


# fuzz_file_services: the file's size (an index into SIZES there), the first
# open, then operations.
FS_WINDOW = 256 * 1024
FS_SIZES = {0: 0, 1: 1, 3: 512, 5: 65536, 7: FS_WINDOW, 8: FS_WINDOW + 1, 11: 1 << 20,
            13: 5 * FS_WINDOW // 2 + 3, 15: (4 << 20) + 1}
READ_ONLY, READ_WRITE, CREATE_TRUNCATE, NO_OPEN = 0, 1, 2, 3


def fs_program(size_index, first_open, seed, *operations):
    return bytes([size_index | (first_open << 4), seed]) + b"".join(operations)


def fs_amount(n):
    if n < 64:
        return bytes([n << 2])
    if n < 65536:
        return bytes([1]) + struct.pack(">H", n)
    return bytes([3]) + n.to_bytes(3, "big")


def fs_edge(edge, delta):
    """EDGES[edge] + delta bytes."""
    return bytes([2 | (edge << 2), delta & 0xFF])


def fs_at(place):
    """A place inside the file (taken modulo the file's size + 1)."""
    return bytes([0]) + place.to_bytes(3, "big")


def fs_end(delta):
    return bytes([1, delta & 0xFF])


def fs_window(k, delta):
    return bytes([2 | (k << 3), delta & 0xFF])


def fs_moved(delta):
    return bytes([3]) + struct.pack(">h", delta)


def fs_far(i):
    return bytes([4 | (i << 3)])


def fs_raw(offset):
    return bytes([5]) + (offset & 0xFFFFFFFFFFFFFFFF).to_bytes(8, "big")


def fs_near_start(x):
    return bytes([6 | ((x + 16) << 3)])


def fs_open(kind):
    return bytes([kind])


def fs_seek(target, from_position=False):
    return bytes([3 | (8 if from_position else 0)]) + target


FS_QUERY = bytes([4])
FS_CLOSE = bytes([7])


def fs_read(n):
    return bytes([5]) + (n if isinstance(n, bytes) else fs_amount(n))


def fs_write(n):
    return bytes([6]) + (n if isinstance(n, bytes) else fs_amount(n))


def file_services_corpus(rng):
    out = {}
    # A load of an uncompressed RGBA file: four planes of 1 MiB walked row by
    # row from the top, one seek and one read per channel row.
    width, rows = 4096, 255
    ops = []
    for r in range(rows, rows - 24, -1):
        for c in range(4):
            ops.append(fs_seek(fs_at(512 + c * width * 256 + r * width)) + fs_read(width))
    out["load_planes_rgba"] = fs_program(15, READ_ONLY, 1, *ops)
    # The same walked upwards in rows that cross window edges.
    ops = []
    for r in range(60, 70):
        for c in range(3):
            ops.append(fs_seek(fs_at(512 + c * 3000 * 100 + r * 3000)) + fs_read(3000))
    out["load_planes_rgb_upwards"] = fs_program(13, READ_ONLY, 2, *ops)
    # A load of a run-length file: the tables, then rows scattered by them.
    ops = [fs_seek(fs_at(512)) + fs_read(4096) + fs_read(4096)]
    for k in range(40):
        ops.append(fs_seek(fs_at(rng.randrange(600000))) + fs_read(rng.randrange(1, 9000)))
    out["load_scattered_rows"] = fs_program(13, READ_ONLY, 3, *ops)
    # A run-length save: header, table reservation, rows each after a position
    # query, past the 1 MiB of gathering, then both tables at 512.
    m = 4 * 300 * 3
    ops = [fs_write(512), fs_seek(fs_moved(2 * m - 1), True), fs_write(1)]
    for k in range(420):
        ops.append(FS_QUERY + fs_write(2000 + (k * 37) % 1500))
    ops += [fs_seek(fs_at(512)), fs_write(m), fs_write(m), FS_CLOSE]
    out["save_run_length"] = fs_program(0, CREATE_TRUNCATE, 4, *ops)
    # An uncompressed save: pre-extension past the end, then rows at their places.
    ops = [fs_write(512), fs_seek(fs_raw(3 * 200 * 20 - 1), True), fs_write(1)]
    for c in range(3):
        for r in range(20):
            ops.append(fs_seek(fs_at(512 + c * 4000 + r * 200)) + fs_write(200))
    out["save_uncompressed"] = fs_program(0, CREATE_TRUNCATE, 5, *ops)
    # A save over an existing longer file, without truncation.
    out["save_over_longer_file"] = fs_program(11, READ_WRITE, 6, fs_write(512),
                                              *[FS_QUERY + fs_write(5000) for _ in range(30)],
                                              fs_seek(fs_at(512)), fs_write(800), FS_CLOSE)
    # A writer that reads back what it gathered, moves away and back, and
    # writes across the end.
    out["writer_reads_back"] = fs_program(
        5, READ_WRITE, 7, fs_seek(fs_end(0)), fs_write(3000), fs_write(4000),
        fs_seek(fs_moved(-5000), True), fs_read(8000), FS_QUERY, fs_write(100),
        fs_seek(fs_end(-10)), fs_write(50), fs_seek(fs_at(0)), fs_read(70000),
        fs_seek(fs_end(40)), fs_write(10), fs_seek(fs_end(-3)), fs_read(20), FS_CLOSE,
        fs_open(READ_ONLY), fs_seek(fs_end(-100)), fs_read(200))
    # Writes of the gathering buffer's size and around it, and beyond it.
    out["writes_around_one_mebibyte"] = fs_program(
        0, CREATE_TRUNCATE, 8, fs_write(fs_edge(3, -1)), fs_write(1), fs_write(fs_edge(3, 0)),
        fs_write(fs_edge(3, 1)), fs_write(fs_edge(5, 0)), FS_QUERY, fs_seek(fs_at(100)),
        fs_read(fs_edge(0, 0)), fs_seek(fs_end(0)), fs_write(fs_edge(0, -1)), FS_CLOSE)
    # Large reads, and reads that end exactly at window edges.
    out["reads_large_and_at_edges"] = fs_program(
        15, READ_ONLY, 9, fs_read(fs_edge(7, 10)), fs_seek(fs_window(1, -1)), fs_read(1),
        fs_read(fs_edge(0, 0)), fs_seek(fs_window(3, -100)), fs_read(200),
        fs_seek(fs_window(2, 0)), fs_read(fs_edge(0, -1)), fs_read(2),
        fs_seek(fs_window(16, -5)), fs_read(10), fs_seek(fs_end(-1)), fs_read(5), fs_read(5))
    # Windows walked backwards, more streams than windows.
    ops = []
    for k in range(12, 0, -1):
        for stream in range(6):
            ops.append(fs_seek(fs_at(stream * 650000 + k * 3000)) + fs_read(3000))
    out["backwards_six_streams"] = fs_program(15, READ_ONLY, 10, *ops)
    # Seeks before the start, past the end, far past and overflowing.
    ops = []
    for i in range(32):
        ops.append(fs_seek(fs_far(i)) + FS_QUERY + fs_read(16) + fs_seek(fs_far(i), True) + FS_QUERY)
    out["seeks_far_read_only"] = fs_program(8, READ_ONLY, 11, *ops)
    ops = [fs_write(100)]
    for i in range(32):
        ops.append(fs_seek(fs_far(i)) + fs_write(8) + FS_QUERY + fs_read(8) + fs_seek(fs_at(50)) + fs_write(3))
    out["seeks_far_writer"] = fs_program(3, READ_WRITE, 12, *ops)
    out["seek_from_position_overflows"] = fs_program(
        1, READ_WRITE, 13, fs_seek(fs_raw(2 ** 63 - 1)), fs_seek(fs_raw(1), True),
        fs_seek(fs_raw(2 ** 63 - 1), True), FS_QUERY, fs_seek(fs_raw(-(2 ** 63)), True),
        fs_seek(fs_near_start(-1)), fs_seek(fs_near_start(3)), fs_seek(fs_raw(-4), True), FS_QUERY,
        fs_write(2), fs_seek(fs_raw(2 ** 63 - 5)), fs_write(10), FS_QUERY, fs_write(4), FS_CLOSE)
    out["write_past_the_end_leaves_a_hole"] = fs_program(
        3, READ_WRITE, 14, fs_seek(fs_end(100)), fs_write(10), fs_seek(fs_window(2, 3)), fs_write(7),
        fs_seek(fs_at(400)), fs_read(fs_edge(0, 0)), FS_CLOSE)
    out["read_only_refuses_writes"] = fs_program(
        5, READ_ONLY, 15, fs_write(10), FS_QUERY, fs_read(10), fs_seek(fs_end(5)), fs_write(3),
        fs_read(4), FS_CLOSE)
    out["opens_and_closes"] = fs_program(
        7, NO_OPEN, 16, fs_read(5), fs_open(READ_ONLY), fs_read(100), fs_open(READ_WRITE),
        fs_seek(fs_end(0)), fs_write(20), fs_open(READ_ONLY), fs_seek(fs_end(-20)), fs_read(40),
        FS_CLOSE, FS_QUERY, fs_open(CREATE_TRUNCATE), fs_read(1), fs_write(33), FS_CLOSE,
        fs_open(READ_ONLY), fs_read(40))
    out["empty_file"] = fs_program(0, READ_ONLY, 17, fs_read(1), FS_QUERY, fs_seek(fs_end(1)), fs_read(1))
    out["nothing"] = b""
    # Random programs over every operation.
    for k in range(12):
        ops = []
        for _ in range(40):
            what = rng.randrange(14)
            if what == 0:
                ops.append(fs_open(rng.randrange(3)))
            elif what < 4:
                target = rng.choice([fs_at(rng.randrange(1 << 22)), fs_end(rng.randrange(-60, 60)),
                                     fs_window(rng.randrange(18), rng.randrange(-20, 20)),
                                     fs_moved(rng.randrange(-30000, 30000)), fs_far(rng.randrange(32))])
                ops.append(fs_seek(target, rng.random() < 0.5))
            elif what < 5:
                ops.append(FS_QUERY)
            elif what < 9:
                ops.append(fs_read(rng.choice([rng.randrange(64), rng.randrange(65536),
                                               rng.randrange(1 << 21)])))
            elif what < 13:
                ops.append(fs_write(rng.choice([rng.randrange(64), rng.randrange(65536),
                                                rng.randrange(1 << 21)])))
            else:
                ops.append(FS_CLOSE)
        out["random_%d" % k] = fs_program(rng.randrange(16), rng.randrange(3), k, *ops)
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
    write("fuzz_file_services", file_services_corpus(random.Random(20240602)))


if __name__ == "__main__":
    main()
