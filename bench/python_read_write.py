#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""sgiimage against Pillow's own SGI plugin (and OpenImageIO's binding where
it is installed) on a 4096 x 4096 RGB photo, median of runs after one
warm-up:

  read    sgiimage.read(f)                      numpy.asarray(PIL.Image.open(f))
  write   sgiimage.write(f, a)                  PIL.Image.fromarray(a).save(f, format="SGI"),
                                                and the save of a PIL image already held
  threads 8 reads of the file on 8 threads against 8 one after the other

    PYTHONPATH=build/python bench/python_read_write.py [--runs 7] [--workdir DIR]

The photo is bench/compare.sh's (ImageMagick's plasma, blurred, with noise),
made by ImageMagick's convert when it is installed, else a numpy stand-in of
the same kind. Pillow writes uncompressed files only, so its save is set
against ours of both storages, and its read of the run-length file against
ours of the same file. Files go to /dev/shm unless --workdir says otherwise.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import numpy
from PIL import Image

import sgiimage

SIZE = 4096


def photo(workdir):
    ppm = os.path.join(workdir, "photo.ppm")
    try:
        subprocess.run(["convert", "-size", f"{SIZE}x{SIZE}", "-seed", "474", "plasma:fractal", "-blur", "0x3",
                        "-seed", "7", "-attenuate", "0.25", "+noise", "Gaussian", "-depth", "8", ppm],
                       check=True, capture_output=True)
        return numpy.asarray(Image.open(ppm)), "ImageMagick's plasma photo (bench/compare.sh)"
    except (OSError, subprocess.CalledProcessError):
        rng = numpy.random.default_rng(474)
        y, x = numpy.mgrid[0:SIZE, 0:SIZE].astype(numpy.float32)
        base = numpy.stack([numpy.sin(x / 300 + c) * numpy.cos(y / 200 - c) for c in range(3)], axis=2)
        noisy = (base + 1) * 110 + rng.normal(0, 12, base.shape)
        return numpy.clip(noisy, 0, 255).astype(numpy.uint8), "a numpy stand-in (no ImageMagick)"


def median_seconds(call, runs):
    call()  # warm: page cache, allocator, imports
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    """Measures, prints the tables, and removes its own scratch folder."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--workdir", default=None)
    args = parser.parse_args()
    # In memory where the system has it, as the in-process benchmarks keep
    # their files: the disk's writeback of earlier runs' files would
    # otherwise fall on whichever write runs when it starts.
    memory = "/dev/shm" if os.path.isdir("/dev/shm") else None
    workdir = args.workdir or tempfile.mkdtemp(prefix="sgiimage-bench-", dir=memory)
    os.makedirs(workdir, exist_ok=True)
    try:
        measure(workdir, args.runs)
    finally:
        if not args.workdir:
            shutil.rmtree(workdir, ignore_errors=True)


def measure(workdir, runs):
    pixels, made_by = photo(workdir)
    rle, raw = os.path.join(workdir, "photo-rle.sgi"), os.path.join(workdir, "photo-raw.sgi")
    sgiimage.write(rle, pixels)
    sgiimage.write(raw, pixels, compression="none")
    assert type(Image.open(rle)).__module__ == "PIL.SgiImagePlugin"  # Pillow's own plugin
    assert (sgiimage.read(rle) == numpy.asarray(Image.open(rle))).all()
    out = os.path.join(workdir, "out.sgi")
    rows = []

    def row(what, ours, theirs, peer="Pillow"):
        rows.append((what, ours, theirs, peer))

    for label, path in (("run-length", rle), ("uncompressed", raw)):
        row(f"read {label}", median_seconds(lambda: sgiimage.read(path), runs),
            median_seconds(lambda: numpy.asarray(Image.open(path)), runs))
    # Pillow's save of the array (Image.fromarray, then save), and of an
    # image it already holds.
    pillow_image = Image.fromarray(pixels)
    from_array = median_seconds(lambda: Image.fromarray(pixels).save(out, format="SGI"), runs)
    held = median_seconds(lambda: pillow_image.save(out, format="SGI"), runs)
    ours_raw = median_seconds(lambda: sgiimage.write(out, pixels, compression="none"), runs)
    ours_rle = median_seconds(lambda: sgiimage.write(out, pixels), runs)
    row("write uncompressed", ours_raw, from_array, "Pillow, fromarray + save")
    row("write uncompressed", ours_raw, held, "Pillow, save of a held image")
    row("write run-length (Pillow: uncompressed)", ours_rle, from_array, "Pillow, fromarray + save")
    row("write run-length (Pillow: uncompressed)", ours_rle, held, "Pillow, save of a held image")
    try:
        import OpenImageIO as oiio

        def oiio_read(path):
            image = oiio.ImageInput.open(path)
            data = image.read_image(format="uint8")
            image.close()
            return data

        for label, path in (("run-length", rle), ("uncompressed", raw)):
            row(f"read {label}", median_seconds(lambda: sgiimage.read(path), runs),
                median_seconds(lambda: oiio_read(path), runs), "OpenImageIO")
        oiio_note = f"OpenImageIO {oiio.__version__}"
    except ImportError:
        oiio_note = "OpenImageIO's binding not installed"

    threads = 8
    scaling = []
    for label, path in (("run-length", rle), ("uncompressed", raw)):
        serial = median_seconds(lambda: [sgiimage.read(path) for _ in range(threads)], runs)
        with ThreadPoolExecutor(threads) as pool:
            parallel = median_seconds(lambda: list(pool.map(lambda _: sgiimage.read(path), range(threads))), runs)
        scaling.append((label, serial, parallel))

    print(f"4096 x 4096 RGB, {made_by}; median of {runs} runs after one warm-up; files in {workdir}")
    print(f"Python {sys.version.split()[0]}, numpy {numpy.__version__}, Pillow {Image.__version__}, "
          f"sgiimage {sgiimage.__version__}, {oiio_note}; {os.cpu_count()} cores, "
          f"load average {' '.join(f'{v:.2f}' for v in os.getloadavg())}")
    print()
    print("| 4096 x 4096 RGB photo | sgiimage | peer | peer / sgiimage |")
    print("|---|---|---|---|")
    for what, ours, theirs, peer in rows:
        print(f"| {what}, against {peer} | {ours * 1000:.1f} ms | {theirs * 1000:.1f} ms | {theirs / ours:.2f}x |")
    print()
    print(f"| {threads} reads of the file | 1 thread | {threads} threads | speed-up |")
    print("|---|---|---|---|")
    for label, serial, parallel in scaling:
        print(f"| {label} | {serial * 1000:.0f} ms | {parallel * 1000:.0f} ms | {serial / parallel:.2f}x |")


if __name__ == "__main__":
    main()
