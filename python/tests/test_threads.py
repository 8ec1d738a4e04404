# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""Many threads at once: N threads reading N files (through paths, bytes and
file objects) give the arrays that serial reads give, and writes from many
threads give the bytes that serial writes give."""

import io
from concurrent.futures import ThreadPoolExecutor

import numpy

import sgiimage
from conftest import make_pixels

THREADS = 16


def shapes():
    for i in range(THREADS):
        yield i, (257 + 31 * i, 40 + i, 1 + i % 4, 8 if i % 2 else 16, "rle" if i % 3 else "none")


def test_threads_read_what_serial_reads_give(tmp_path):
    paths = []
    for i, (width, height, channels, bits, compression) in shapes():
        path = tmp_path / f"{i}.sgi"
        sgiimage.write(path, make_pixels(width, height, channels, bits, seed=i), compression=compression)
        paths.append(path)
    serial = [sgiimage.read(p) for p in paths]
    contents = [p.read_bytes() for p in paths]

    def read_all_ways(i):
        with open(paths[i], "rb") as f:
            return [sgiimage.read(paths[i]), sgiimage.read(contents[i]), sgiimage.read(f),
                    sgiimage.read(io.BytesIO(contents[i]), bits=8)]

    for _ in range(3):
        with ThreadPoolExecutor(THREADS) as pool:
            results = list(pool.map(read_all_ways, range(THREADS)))
        for i, got in enumerate(results):
            for array in got[:3]:
                numpy.testing.assert_array_equal(array, serial[i])
            numpy.testing.assert_array_equal(got[3], sgiimage.read(paths[i], bits=8))


def test_threads_write_what_serial_writes_give(tmp_path):
    arrays = [make_pixels(w, h, c, b, seed=i) for i, (w, h, c, b, _) in shapes()]
    compressions = [compression for _, (_, _, _, _, compression) in shapes()]
    serial = []
    for array, compression in zip(arrays, compressions):
        memory = io.BytesIO()
        sgiimage.write(memory, array, compression=compression)
        serial.append(memory.getvalue())

    def write(i):
        sgiimage.write(tmp_path / f"{i}.sgi", arrays[i], compression=compressions[i])
        memory = io.BytesIO()
        sgiimage.write(memory, arrays[i], compression=compressions[i])
        return memory.getvalue()

    with ThreadPoolExecutor(THREADS) as pool:
        in_memory = list(pool.map(write, range(THREADS)))
    for i in range(THREADS):
        assert in_memory[i] == serial[i]
        assert (tmp_path / f"{i}.sgi").read_bytes() == serial[i]
