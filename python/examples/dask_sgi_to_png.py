# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""Converts a folder of SGI files to PNG with dask.bag on a Dask cluster,
each file read by sgiimage at its own depth and written as a PNG of the same
samples (8 or 16 bits, grey, grey and alpha, RGB or RGBA).

    python3 dask_sgi_to_png.py IN_DIR OUT_DIR                         # a LocalCluster here
    python3 dask_sgi_to_png.py IN_DIR OUT_DIR --scheduler tcp://HOST:8786

Without --scheduler it starts a distributed.LocalCluster on this machine,
listening on loopback only, with --workers processes of one thread each, and
stops it at the end. With --scheduler it runs the same tasks on the cluster
at that address: every worker must be able to import sgiimage and to see
IN_DIR and OUT_DIR under the same names (a shared file system).

One line per file on standard output, "NAME: converted" or "NAME: failed:
WHY"; the exit code is 1 when a file failed, so that a damaged file among
many is reported without stopping the others.
"""

import argparse
import os
import struct
import sys
import zlib
from pathlib import Path

import numpy

SGI_SUFFIXES = {".sgi", ".rgb", ".rgba", ".bw", ".int", ".inta"}


def png_bytes(pixels):
    """A PNG of (height, width, channels) uint8 or uint16 samples, unfiltered
    rows compressed by zlib: small, exact, and enough for an example."""
    height, width, channels = pixels.shape
    depth = 8 if pixels.dtype == numpy.uint8 else 16
    rows = pixels.astype(">u2" if depth == 16 else numpy.uint8).view(numpy.uint8).reshape(height, -1)
    raw = numpy.concatenate([numpy.zeros((height, 1), numpy.uint8), rows], axis=1)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    colour = {1: 0, 2: 4, 3: 2, 4: 6}[channels]
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw.tobytes(), 6))
            + chunk(b"IEND", b""))


def convert_one(job):
    """(input path, output folder) -> (input's name, outcome, message). Runs
    on a worker; the PNG appears under its name only once it is complete."""
    import sgiimage

    source, folder = job
    name = os.path.basename(source)
    target = os.path.join(folder, os.path.splitext(name)[0] + ".png")
    partial = target + ".partial"
    try:
        data = png_bytes(sgiimage.read(source))
        with open(partial, "wb") as f:
            f.write(data)
        os.replace(partial, target)
    except (sgiimage.SgiError, OSError) as e:
        if os.path.exists(partial):
            os.remove(partial)
        return name, "failed", str(e)
    return name, "converted", ""


def convert_folder(client, in_dir, out_dir):
    from dask import bag

    sources = sorted(str(p) for p in Path(in_dir).iterdir() if p.suffix.lower() in SGI_SUFFIXES)
    os.makedirs(out_dir, exist_ok=True)
    if not sources:
        return []
    jobs = [(s, os.path.abspath(out_dir)) for s in sources]
    workers = max(1, len(client.scheduler_info()["workers"]))
    tasks = bag.from_sequence(jobs, npartitions=min(len(jobs), 4 * workers)).map(convert_one)
    return tasks.compute()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("in_dir")
    parser.add_argument("out_dir")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler (default: a LocalCluster)")
    parser.add_argument("--workers", type=int, default=2, help="LocalCluster worker processes (default 2)")
    args = parser.parse_args(argv)

    from distributed import Client, LocalCluster

    if args.scheduler:
        with Client(args.scheduler) as client:
            results = convert_folder(client, args.in_dir, args.out_dir)
    else:
        with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                          host="127.0.0.1", dashboard_address=None) as cluster, Client(cluster) as client:
            results = convert_folder(client, args.in_dir, args.out_dir)
    failed = 0
    for name, outcome, message in results:
        print(f"{name}: {outcome}" + (f": {message}" if message else ""))
        failed += outcome == "failed"
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
