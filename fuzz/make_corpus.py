#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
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
  fuzz_pnm        binary PNM files (P5, P6, P7 of every depth, MAXVAL 255, 65535
                  and others), comments in every place the format allows them,
                  long comments, and headers that are refused or cut short;
                  plain PNM (P1, P2, P3) and PBM (P4), with comments among the
                  samples, rasters cut short and bad samples
  fuzz_png_diff   the PNGs the fast reader takes (grey, grey with alpha, RGB, RGBA at
                  8 and 16 bits), every filter type, image data in pieces, chunks
                  around it; and the same with a bad CRC, a bad Adler-32, image data
                  cut short, extra data after the image, a bad filter type (it
                  replays fuzz_png's seeds too)
  fuzz_check      SGI files for the tool's check, without steering bytes: the
                  load seeds' files, and rows and headers of every finding's
                  kind (rows whose items claim past a full width, cut or
                  unterminated rows, shared rows, samples above PIXMAX, channel
                  counts no load takes) at both sample sizes
  fuzz_pixbuf     the SGI files of fuzz_load, each followed by the four bytes
                  that steer fuzz_pixbuf.cpp's increments (their largest size
                  and seed, a 0 x 0 size, a small memory limit)
  fuzz_png        PNG files of every colour type, bit depth and interlace method,
                  with transparency, ancillary chunks and split image data, and the
                  hostile ones: chunk lengths past the end of the file, chunks
                  before IHDR, headers wider than the file's data could be
"""

import os
import random
import shutil
import struct
import sys
import zlib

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
    return head + rows_after_tables(encoded)


def rows_after_tables(rows):
    """The offset tables of compressed rows that lie back to back after them,
    in order, and the rows: all of a run-length file after its header."""
    position = 512 + 8 * len(rows)
    starts, lengths = [], []
    for row in rows:
        starts.append(position)
        lengths.append(len(row))
        position += len(row)
    tables = struct.pack(">%dI" % len(rows), *starts) + struct.pack(">%dI" % len(rows), *lengths)
    return tables + b"".join(rows)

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


def rle_rows(width, channels, bpc, rows, pixmax=None, dimension=None):
    """A run-length file whose channel rows, in table order, are the given
    streams (bytes, or for BPC 2 lists of 16-bit units)."""
    height = len(rows) // channels
    head = bytearray(header(1, bpc, dimension or (2 if channels == 1 else 3), width, height, channels))
    if pixmax is not None:
        struct.pack_into(">I", head, 16, pixmax)
    streams = [bytes(r) if bpc == 1 else b"".join(struct.pack(">H", v) for v in r) for r in rows]
    return bytes(head) + rows_after_tables(streams)


def widen_samples(units):
    """The same items with each sample v as the 16-bit v * 257; what follows
    a zero count counts as samples."""
    out = list(units)
    pos = 0
    while pos < len(out):
        count = out[pos] & 0x7F
        if count == 0:
            first, last = pos + 1, len(out)
        else:
            first = pos + 1
            last = min(len(out), first + (count if out[pos] & 0x80 else 1))
        for k in range(first, last):
            out[k] *= 257
        pos = last
    return out


def check_corpus(rng):
    out = dict(load_files(rng))
    # Row shapes at both sample sizes: (width, units of the row); BPC 2 rows
    # are the same units as 16-bit words, samples spread over both bytes.
    shapes = {
        "whole": (4, [0x84, 1, 2, 3, 4, 0]),
        "unterminated": (4, [0x04, 7]),
        "run_then_literal_127_without_bytes": (1, [0x01, 7, 0xFF]),
        "literal_then_run_of_5_without_value": (4, [0x84, 1, 2, 3, 4, 0x05]),
        "literal_of_5_with_2_in_the_row": (2, [0x85, 1, 2]),
        "literal_cut_before_the_width": (4, [0x84, 1, 2]),
        "run_past_the_width": (4, [0x06, 7, 0]),
        "ended_early": (4, [0x02, 7, 0, 0x02, 7, 0]),
        "bytes_after_the_zero_count": (1, [0x01, 7, 0, 0x55, 0x66]),
        "literal_of_0_ends_the_row": (2, [0x02, 7, 0x80]),
        "empty_row": (4, []),
    }
    for name, (width, units) in shapes.items():
        out["row8_" + name] = rle_rows(width, 1, 1, [units])
        out["row16_" + name] = rle_rows(width, 1, 2, [widen_samples(units)])
    # A 16-bit row with a stray byte after its samples.
    odd = bytearray(rle_rows(1, 1, 2, [[1, 0x1234]]))
    struct.pack_into(">I", odd, 516, 5)
    out["row16_stray_byte_after_the_samples"] = bytes(odd) + b"\0"
    # Samples above PIXMAX, run-length and uncompressed, at both sizes.
    out["rle8_above_pixmax"] = rle_rows(4, 1, 1, [[0x84, 200, 201, 3, 4, 0]], pixmax=100)
    out["rle16_above_pixmax"] = rle_rows(4, 1, 2, [[0x84, 40000, 2, 3, 50000, 0]], pixmax=1000)
    for bpc in (1, 2):
        raw = bytearray(sgi_file(3, 2, 1, 0, bpc, rng, "ramp"))
        struct.pack_into(">I", raw, 16, 20)
        out["raw%d_above_pixmax" % (8 * bpc)] = bytes(raw)
    # Shared rows, a DIMENSION that hides channels, rows of three channels.
    shared = bytearray(rle_rows(4, 1, 1, [[0x04, 7, 0], [0x04, 7, 0]]))
    struct.pack_into(">I", shared, 516, 528)
    out["rle_shared_rows"] = bytes(shared[:531])
    out["rle_rgb_dimension_2"] = rle_rows(2, 3, 1, [[0x02, c, 0] for c in (10, 20, 30)], dimension=2)
    # Channel counts that no load takes, and empty images that load.
    for z in (0, 5, 6):
        out["rle_zsize_%d" % z] = rle_rows(2, z, 1, [[0x02, 9, 0]] * z) if z else header(1, 1, 2, 2, 1, 0)
        out["raw_zsize_%d" % z] = header(0, 1, 3, 2, 1, z) + bytes(2 * z)
    for z in (1, 4):
        out["raw_width_0_zsize_%d" % z] = header(0, 1, 3, 0, 3, z)
        out["rle_height_0_zsize_%d" % z] = header(1, 1, 3, 3, 0, z)
    return out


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
    # Through the sample extension (bit 7 of byte 2): 1 to 4 channels of one
    # or two bytes, either storage and orientation, refusals and faults.
    for channels in (1, 2, 3, 4):
        for two_bytes in (0, 1):
            for rle in (0, 1):
                for top_down in (0, 1):
                    for runs in (0, 1):
                        mode = (channels - 1) | (rle << 2) | (top_down << 3) | (runs << 4) | (two_bytes << 5)
                        if channels == 4:
                            mode |= 0x80  # bits 0-1 at 3 alone would be a free request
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


def pnm_samples(width, height, depth, maxval, rng):
    """Samples of a PNM raster, one byte each up to MAXVAL 255, two (most
    significant first) above; now and then above MAXVAL, as a file may hold."""
    out = bytearray()
    for _ in range(width * height * depth):
        v = rng.randrange(maxval + 1) if rng.randrange(8) else min(maxval + 1, 65535)
        out.extend(struct.pack(">H", v) if maxval > 255 else bytes([v & 0xFF]))
    return bytes(out)


def pam_header(width, height, depth, maxval, between=b"", tuple_type=None):
    lines = [b"WIDTH %d" % width, b"HEIGHT %d" % height, b"DEPTH %d" % depth,
             b"MAXVAL %d" % maxval]
    if tuple_type is not None:
        lines.append(b"TUPLTYPE " + tuple_type)
    lines.append(b"ENDHDR")
    return b"P7\n" + b"".join(between + line + b"\n" for line in lines)


def pnm_corpus(rng):
    out = {}
    tuple_types = {1: b"GRAYSCALE", 2: b"GRAYSCALE_ALPHA", 3: b"RGB", 4: b"RGB_ALPHA"}
    # Every kind and depth, at MAXVAL 255, 65535 and others that need scaling.
    for maxval in (255, 65535, 1, 7, 1000):
        for width, height in ((1, 1), (3, 2), (5, 3)):
            for signature, depth in ((b"P5", 1), (b"P6", 3)):
                head = b"%s\n%d %d\n%d\n" % (signature, width, height, maxval)
                out["%s_m%d_%dx%d" % (signature.decode().lower(), maxval, width, height)] = (
                    head + pnm_samples(width, height, depth, maxval, rng))
            for depth in (1, 2, 3, 4):
                head = pam_header(width, height, depth, maxval, tuple_type=tuple_types[depth])
                out["p7_d%d_m%d_%dx%d" % (depth, maxval, width, height)] = (
                    head + pnm_samples(width, height, depth, maxval, rng))

    # Comments wherever white space may stand in P5/P6, each ended by LF or CR.
    raster = pnm_samples(4, 2, 3, 255, rng)
    placed = {
        "after_signature": b"P6#c\n4 2 255\n",
        "between_every_token": b"P6 #a\n4#b\n2 #c\r255\n",
        "after_maxval_lf": b"P6 4 2 255#c\n",
        "after_maxval_cr": b"P6 4 2 255#c\r",
        "after_maxval_crlf": b"P6 4 2 255#c\r\n",
        "empty_comments": b"P6#\n#\r4#\n2#\r255#\n",
        "comment_lines": b"P6\n# one\n# two\n4 2\n# three\n255\n",
        "every_white_space": b"P6\t\v\f\r\n 4\t2\v255\f",
        "no_space_after_signature": b"P64 2 255\n",
        "leading_zeros": b"P6 004 0002 0255\n",
        "cr_after_maxval": b"P6 4 2 255\r",
    }
    for name, head in placed.items():
        out["comment_" + name] = head + raster
    grey = pnm_samples(4, 2, 1, 65535, rng)
    out["comment_p5_m65535"] = b"P5 #a\n4 #b\n2 #c\n65535#d\n" + grey
    # In P7 a comment is a line of its own; blank and indented lines are skipped.
    rgba = pnm_samples(4, 2, 4, 255, rng)
    for name, between in (("comment_lines", b"# c\n"), ("blank_lines", b"\n \t\n"),
                          ("indented_comments", b"  # c\n"), ("cr_in_comment", b"#x\rWIDTH 9\n")):
        out["p7_" + name] = pam_header(4, 2, 4, 255, between, b"RGB_ALPHA") + rgba
    out["p7_crlf"] = pam_header(4, 2, 4, 255).replace(b"\n", b"\r\n").replace(b"P7\r\n", b"P7\n") + rgba

    # The reproducers of the fault these seeds came with, byte for byte.
    sample = bytes.fromhex("35a30bbdd8f01a75e70fcd5a8a66bc9982fe31d921183d93")
    out["repro_comment_after_maxval"] = b"P6 4 2 255#c\n" + sample
    out["repro_maxval_followed_by_dot"] = b"P6 4 2 255.0\n" + sample
    out["repro_comment_ended_by_cr"] = b"P6\n#x\r4 2\n255\n" + sample
    out["repro_comment_70k"] = b"P6\n#" + b"x" * 70000 + b"\n4 2 255\n" + sample
    out["repro_pam_comment_70k"] = b"P7\n" + b"#" * 70000 + b"\n" + pam_header(4, 2, 3, 255)[3:] + sample

    # Tokens across the common read-block sizes: digits, and MAXVAL's one
    # white-space byte, on either side of 16 KiB and 64 KiB.
    for boundary in (16384, 65536):
        pad = boundary - len(b"P6\n#\n00")
        out["across_%d_width" % boundary] = b"P6\n#" + b"x" * pad + b"\n0004 2 255\n" + raster
        pad = boundary - len(b"P6 4 2 255#") - 1
        out["across_%d_after_maxval" % boundary] = b"P6 4 2 255#" + b"x" * pad + b"\n" + raster

    # Headers that are refused, and headers cut short.
    refused = {
        "signature_p8": b"P8\n",
        "no_signature": b"GIF89a",
        "maxval_0": b"P5 1 1 0\n\x00",
        "maxval_65536": b"P5 1 1 65536\n\x00\x00",
        "width_0": b"P5 0 1 255\n",
        "height_0": b"P6 1 0 255\n",
        "width_2g": b"P5 2147483648 1 255\n\x00",
        "width_2g_minus_1": b"P5 2147483647 1 255\n\x00",
        "many_digits": b"P5 " + b"9" * 3000 + b" 1 255\n",
        "letter_for_height": b"P6 4 x 255\n",
        "minus_width": b"P6 -4 2 255\n",
        "p7_no_newline": b"P7 WIDTH 1\n",
        "p7_depth_0": pam_header(1, 1, 0, 255) + b"\x00",
        "p7_depth_5": pam_header(1, 1, 5, 255) + b"\x00" * 5,
        "p7_unknown_key": b"P7\nWIDTH 1\nCOLOURS 3\nENDHDR\n",
        "p7_long_key": b"P7\n" + b"K" * 100 + b" 1\n",
        "p7_missing_maxval": b"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nENDHDR\n\x00",
        "p7_comment_after_value": b"P7\nWIDTH 1 #c\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n\x00",
        "p7_no_value": b"P7\nWIDTH\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n\x00",
        "p7_sizes_past_2_64": b"P7\nWIDTH 1073807362\nHEIGHT 2147352580\nDEPTH 4\nMAXVAL 65535\n"
                              b"TUPLTYPE RGB_ALPHA\nENDHDR\n" + bytes(64),
        "rows_missing": b"P6 4 2 255\n" + raster[:-1],
    }
    for name, data in refused.items():
        out["refused_" + name] = data
    # Plain PNM and PBM: samples as numbers (digits side by side in P1),
    # comments among them, MAXVAL that needs scaling, values above MAXVAL,
    # rasters cut short and bytes that are no sample; P4 rows of whole bytes.
    plain = {
        "p1_side_by_side": b"P1\n5 2\n01101\n10010\n",
        "p1_spaced_comments": b"P1 # bits\n3 2\n0 1 # first row\n1\n0#x\r1 0\n",
        "p1_bad_digit": b"P1 3 1 012\n",
        "p1_cut": b"P1 4 2 0110 01",
        "p2_m255": b"P2\n3 2\n255\n0 128 255\n7 300 65\n",
        "p2_m7": b"P2 4 1 7 0 3 7 9\n",
        "p2_m65535_comments": b"P2 #a\n2 2 #b\n65535\n# c\n0 65535\n32768 #d\n99999999999\n",
        "p2_letter": b"P2 2 1 255 12a 3\n",
        "p3_m255": b"P3\n2 2\n255\n1 2 3 4 5 6\n7 8 9 10 11 12\n",
        "p3_m1000_cut": b"P3 2 2 1000 0 500 1000 999 1 2 3",
        "p3_no_white_after_maxval": b"P3 1 1 255#c\n1 2 3",
        "p4_w1": b"P4\n1 3\n\x80\x00\xff",
        "p4_w8": b"P4 8 2\n\x55\xaa",
        "p4_w9": b"P4 9 2\n\xff\x80\x01\x7f",
        "p4_w17_comment": b"P4 #c\n17 1#d\n\x12\x34\x56",
        "p4_cut": b"P4 9 3\n\x55\x55\x55\x55\x55",
        "p4_no_white": b"P4 8 1x\x55",
    }
    for name, data in plain.items():
        out["plain_" + name] = data
    whole = b"P6 #a\n4 2 #b\n255#c\n" + raster
    for cut in (1, 2, 4, 6, 8, 11, 12, 14, 15, 16, 17):
        out["cut_p6_%d" % cut] = whole[:cut]
    pam = pam_header(4, 2, 4, 255, b"# c\n", b"RGB_ALPHA")
    for cut in (2, 3, 8, 12, 20, len(pam) - 8, len(pam) - 1):
        out["cut_p7_%d" % cut] = pam[:cut]
    return out


# PNG: the 8-byte signature, then chunks of a big-endian length, a type, the
# data and the CRC-32 of type and data. Image data is a zlib stream of the
# rows, each behind a filter type byte; interlaced images store the seven
# passes of Adam7 one after the other.
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
PNG_CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
PNG_DEPTHS = {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}
ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2))


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(
        ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png_ihdr(width, height, depth, colour, interlace=0):
    return png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0,
                                          interlace))


def png_rows(width, height, depth, colour, interlace, rng):
    """The filtered rows of the image (or of each pass), random samples."""
    bits = depth * PNG_CHANNELS[colour]
    passes = ADAM7 if interlace else ((0, 0, 1, 1),)
    raw = bytearray()
    for x0, y0, dx, dy in passes:
        w = (width - x0 + dx - 1) // dx if width > x0 else 0
        h = (height - y0 + dy - 1) // dy if height > y0 else 0
        if w == 0:
            continue
        for _ in range(h):
            raw.append(rng.randrange(5))
            if colour == 3:
                samples = [rng.randrange(1 << depth) for _ in range(w)]
                row = 0
                packed = bytearray()
                used = 0
                for v in samples:
                    row = (row << depth) | v
                    used += depth
                    if used == 8:
                        packed.append(row)
                        row, used = 0, 0
                if used:
                    packed.append(row << (8 - used))
                raw.extend(packed)
            else:
                raw.extend(rng.randrange(256) for _ in range((w * bits + 7) // 8))
    return bytes(raw)


def png_file(width, height, depth, colour, rng, interlace=0, extra=b"", trns=None, split=1,
             level=6):
    out = PNG_SIGNATURE + png_ihdr(width, height, depth, colour, interlace) + extra
    if colour == 3:
        entries = min(1 << depth, 256)
        out += png_chunk(b"PLTE", bytes(rng.randrange(256) for _ in range(3 * entries)))
    if trns is not None:
        out += png_chunk(b"tRNS", trns)
    stream = zlib.compress(png_rows(width, height, depth, colour, interlace, rng), level)
    step = (len(stream) + split - 1) // split
    for i in range(0, len(stream), step):
        out += png_chunk(b"IDAT", stream[i:i + step])
    return out + png_chunk(b"IEND", b"")


def png_corpus(rng):
    out = {}
    # Every colour type and bit depth, plain and interlaced; 9 x 9 reaches all
    # seven passes.
    for colour, depths in PNG_DEPTHS.items():
        for depth in depths:
            for interlace in (0, 1):
                size = (9, 9) if interlace else (5, 3)
                name = "c%d_d%d_%s" % (colour, depth, "adam7" if interlace else "plain")
                out[name] = png_file(size[0], size[1], depth, colour, rng, interlace)
    # Transparency for each colour type that takes a tRNS chunk.
    out["trns_grey8"] = png_file(4, 2, 8, 0, rng, trns=struct.pack(">H", 7))
    out["trns_grey16"] = png_file(4, 2, 16, 0, rng, trns=struct.pack(">H", 700))
    out["trns_rgb8"] = png_file(4, 2, 8, 2, rng, trns=struct.pack(">HHH", 1, 2, 3))
    out["trns_palette4"] = png_file(4, 2, 4, 3, rng, trns=bytes([0, 128, 255]))
    # Ancillary chunks the decoder reads and keeps, and image data in pieces.
    text = png_chunk(b"tEXt", b"Comment\0seed") + png_chunk(
        b"zTXt", b"Comment\0\0" + zlib.compress(b"seed " * 40)) + png_chunk(
        b"iTXt", b"Comment\0\1\0en\0Kommentar\0" + zlib.compress(b"seed"))
    others = png_chunk(b"gAMA", struct.pack(">I", 45455)) + png_chunk(
        b"sPLT", b"pal\0\x08" + bytes(range(12))) + png_chunk(b"prVt", b"private")
    out["text_chunks"] = png_file(6, 2, 8, 2, rng, extra=text)
    out["other_chunks"] = png_file(6, 2, 8, 6, rng, extra=others)
    out["idat_split_5"] = png_file(16, 8, 8, 2, rng, split=5, level=0)
    out["wide_row"] = png_file(3000, 1, 8, 0, rng)
    out["tall_column"] = png_file(1, 3000, 1, 0, rng)
    good = png_file(5, 3, 8, 2, rng)
    out["cut_in_idat"] = good[:len(good) - 20]
    out["cut_in_iend"] = good[:len(good) - 2]
    out["no_iend"] = good[:len(good) - 12]
    out["text_before_ihdr"] = PNG_SIGNATURE + png_chunk(b"tEXt", b"k\0v") + good[8:]
    out["private_before_ihdr"] = PNG_SIGNATURE + png_chunk(b"prVt", b"k") + good[8:]

    # Chunk lengths that claim far more than the file: each once made the
    # decoder allocate what they claim before finding the file cut short.
    for kind, length in ((b"tEXt", 0x7FFFFF00), (b"zTXt", 0x7FFFFF00), (b"iTXt", 0x7FFFFF00),
                         (b"sPLT", 0x7FFFFF00), (b"tEXt", 0x10000000), (b"IDAT", 0x7FFFFF00),
                         (b"prVt", 0x7FFFFF00)):
        lie = struct.pack(">I", length) + kind + b"k\0v"
        name = "claims_%s_%x" % (kind.decode(), length)
        out[name] = good[:33] + lie + good[33:]
    out["claims_tEXt_before_ihdr"] = PNG_SIGNATURE + struct.pack(">I", 0x7FFFFF00) + b"tEXtk\0v" + \
        good[8:]
    # Headers wider or taller than SGI allows, or than the file's data could
    # fill; each also one byte longer, since the length's parity chooses the
    # SGI output's header check (fuzz_png.cpp).
    for name, (width, height, depth, colour) in {
            "width_1073741824_grey": (1073741824, 1, 8, 0),
            "width_16711864_rgba16": (16711864, 2, 16, 6),
            "width_65536_grey": (65536, 1, 1, 0),
            "height_65536_grey": (1, 65536, 1, 0),
            "width_max_rgba16": (0x7FFFFFFF, 1, 16, 6)}.items():
        head = PNG_SIGNATURE + png_ihdr(width, height, depth, colour)
        data = png_chunk(b"IDAT", zlib.compress(bytes(64))) + png_chunk(b"IEND", b"")
        out[name] = head + data
        out[name + "+1"] = head + data + b"\0"

    return out


def pixbuf_corpus(rng):
    out = {}
    for name, data in load_files(rng).items():
        chunking = rng.randrange(4)
        out[name] = data + bytes((chunking, rng.randrange(256), rng.randrange(256), rng.randrange(256)))
    # A few with every chunking, the 0 x 0 size and the small limit.
    for name in ("s1_b1_z3_5x3", "s0_b2_z4_3x2", "s1_b2_z2_3x2"):
        data = out[name][:-4]
        for mode in range(16):
            out["%s_m%d" % (name, mode)] = data + bytes((mode, 1, 2, mode))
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


def png_stream_file(width, height, depth, colour, stream, before=b"", after=b"", split=1):
    """A PNG of the given zlib stream, in `split` IDAT chunks."""
    out = PNG_SIGNATURE + png_ihdr(width, height, depth, colour) + before
    step = max(1, (len(stream) + split - 1) // split)
    for i in range(0, max(len(stream), 1), step):
        out += png_chunk(b"IDAT", stream[i:i + step])
    return out + after + png_chunk(b"IEND", b"")


def png_diff_corpus(rng):
    out = {}
    text = png_chunk(b"tEXt", b"Comment\0seed")
    for colour in (0, 2, 4, 6):
        for depth in (8, 16):
            kind = "c%d_d%d" % (colour, depth)
            width, height = 7 + colour, 5 + depth // 8
            rows = png_rows(width, height, depth, colour, 0, rng)
            stream = zlib.compress(rows, 9)
            out[kind] = png_stream_file(width, height, depth, colour, stream)
            out[kind + "_split"] = png_stream_file(width, height, depth, colour, zlib.compress(rows, 0),
                                                   before=text, after=text, split=7)
            # The mutants: each refused by both decoders.
            good = png_stream_file(width, height, depth, colour, stream)
            bad_crc = bytearray(good)
            bad_crc[len(good) - 13] ^= 1  # the IDAT's CRC
            out[kind + "_bad_crc"] = bytes(bad_crc)
            bad_adler = bytearray(stream)
            bad_adler[-1] ^= 0x40
            out[kind + "_bad_adler"] = png_stream_file(width, height, depth, colour, bytes(bad_adler))
            out[kind + "_short_idat"] = png_stream_file(width, height, depth, colour, stream[:-7])
            out[kind + "_extra_bytes"] = png_stream_file(width, height, depth, colour, stream + b"\0\1")
            extra_row = rows + rows[:width * (depth // 8) * PNG_CHANNELS[colour] + 1]
            out[kind + "_extra_row"] = png_stream_file(width, height, depth, colour,
                                                       zlib.compress(extra_row, 9))
            bad_filter = bytearray(rows)
            bad_filter[0] = 5
            out[kind + "_bad_filter"] = png_stream_file(width, height, depth, colour,
                                                        zlib.compress(bytes(bad_filter)))
    rows = png_rows(9, 4, 8, 2, 0, rng)
    stream = zlib.compress(rows)
    # Accepted by both: a bad CRC in an ancillary chunk, before the image or
    # after it; an empty IDAT and other chunks after the image data.
    bad_text = bytearray(text)
    bad_text[-1] ^= 1
    out["bad_ancillary_crc"] = png_stream_file(9, 4, 8, 2, stream, before=bytes(bad_text),
                                               after=bytes(bad_text))
    out["empty_idat_after"] = png_stream_file(9, 4, 8, 2, stream, after=png_chunk(b"IDAT", b""))
    out["critical_after"] = png_stream_file(9, 4, 8, 2, stream, after=png_chunk(b"ABCD", b"x"))
    out["iend_with_data"] = png_stream_file(9, 4, 8, 2, stream)[:-12] + png_chunk(b"IEND", b"x")
    # Refused by both: IHDR again after the image, and image data that goes
    # on in a chunk after another one.
    out["ihdr_after"] = png_stream_file(9, 4, 8, 2, stream, after=png_ihdr(9, 4, 8, 2))
    out["idat_after_text"] = PNG_SIGNATURE + png_ihdr(9, 4, 8, 2) + png_chunk(b"IDAT", stream[:10]) + \
        text + png_chunk(b"IDAT", stream[10:]) + png_chunk(b"IEND", b"")
    # zlib headers the fast reader leaves to libpng: a smaller window, a
    # preset dictionary.
    out["window_512"] = png_stream_file(9, 4, 8, 2, bytes([0x08, 0x1D]) + stream[2:])
    out["preset_dictionary"] = png_stream_file(9, 4, 8, 2, bytes([0x78, 0xBB]) + bytes(4) + stream[2:])
    # Images large enough that their rows are unfiltered on a thread of
    # their own (4 MiB of filtered rows and more): whole, with a bad filter
    # type in a late row, and with a bad Adler-32.
    width, height = 1500, 1000
    rows = bytearray()
    for y in range(height):
        rows.append(y % 5)
        rows.extend(((x * 7 + y) // 64) & 0xFF for x in range(width * 3))
    big = zlib.compress(bytes(rows), 9)
    out["threaded_rgb8"] = png_stream_file(width, height, 8, 2, big, split=3)
    late = bytearray(rows)
    late[900 * (width * 3 + 1)] = 6
    out["threaded_bad_filter_late"] = png_stream_file(width, height, 8, 2, zlib.compress(bytes(late), 9))
    out["threaded_bad_adler"] = png_stream_file(width, height, 8, 2, big[:-1] + bytes([big[-1] ^ 1]))
    wide = bytearray()
    for y in range(700):
        wide.append((y * 3) % 5)
        wide.extend(((x * 5 + y * 3) // 16) & 0xFF for x in range(1000 * 8))
    out["threaded_rgba16"] = png_stream_file(1000, 700, 16, 6, zlib.compress(bytes(wide), 9))
    return out


def main():
    if len(sys.argv) > 1:
        sys.exit("usage: make_corpus.py")
    rng = random.Random(20240601)
    write("fuzz_load", load_corpus(rng))
    write("fuzz_decode", decode_corpus(rng))
    write("fuzz_roundtrip", roundtrip_corpus(rng))
    write("fuzz_pnm", pnm_corpus(rng))
    write("fuzz_png", png_corpus(random.Random(20260101)))
    write("fuzz_png_diff", png_diff_corpus(random.Random(20261231)))
    write("fuzz_file_services", file_services_corpus(random.Random(20240602)))
    write("fuzz_check", check_corpus(random.Random(20261231)))
    write("fuzz_pixbuf", pixbuf_corpus(random.Random(20261231)))


if __name__ == "__main__":
    main()
