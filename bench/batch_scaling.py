#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""bench/batch_scaling.py SGITOOL WORKDIR: how a batch scales with -j,
against GNU parallel running gm on the same files.

Two workloads of run-length SGI files to PPM: 256 files of 1024 x 1024 RGB
(the 16 tiles of bench/compare.sh's photo and graphic, as they are and
mirrored, each four times under other names) and 20,000 files of 8 x 8.
Each is converted by `sgitool convert --to ppm -o DIR -j N` and by
`parallel -j N gm convert {} DIR/{/.}.ppm`, N = 1 and 8, the runs
alternating, on the cores SGI_BATCH_CPUS names (default 0-7), median of
SGI_COMPARE_RUNS runs (default 3). gm makes no output durable (no fsync);
sgitool is run both ways: with --no-sync, as gm, and at its default, each
output's data synced before its rename and the output folder once at the
end. SGI_BATCH_TOOLS (comma-separated: sgitool, sgitool-synced, gm) runs
only those. Prints a Markdown table and writes it to WORKDIR/batch.md.
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

SGITOOL, WORK = sys.argv[1], sys.argv[2]
RUNS = int(os.environ.get("SGI_COMPARE_RUNS", "3"))
CPUS = os.environ.get("SGI_BATCH_CPUS", "0-7")
TOOLS = os.environ.get("SGI_BATCH_TOOLS", "sgitool,sgitool-synced,gm").split(",")
CONVERT = "/usr/bin/convert"  # /usr/local/bin may hold a stand-in


def make_large(folder):
    if os.path.isdir(folder) and len(os.listdir(folder)) == 256:
        return
    os.makedirs(folder, exist_ok=True)
    tiles = os.path.join(WORK, "batch-tiles")
    os.makedirs(tiles, exist_ok=True)
    for img in ("photo", "graphic"):
        subprocess.run([CONVERT, os.path.join(WORK, img + ".ppm"), "-crop", "1024x1024", "+repage",
                        os.path.join(tiles, img + "-%02d.ppm")], check=True)
    names = sorted(os.listdir(tiles))
    for name in names:
        path = os.path.join(tiles, name)
        subprocess.run([CONVERT, path, "-flop", path[:-4] + "-m.ppm"], check=True)
    n = 0
    for name in sorted(os.listdir(tiles)):
        sgi = os.path.join(folder, "%03d.sgi" % n)
        subprocess.run([SGITOOL, "convert", os.path.join(tiles, name), sgi], check=True)
        for copy in range(1, 4):
            shutil.copyfile(sgi, os.path.join(folder, "%03d.sgi" % (n + 64 * copy)))
        n += 1
    shutil.rmtree(tiles)


def make_small(folder):
    if os.path.isdir(folder) and len(os.listdir(folder)) == 20000:
        return
    os.makedirs(folder, exist_ok=True)
    first = os.path.join(folder, "00000.ppm")
    subprocess.run([CONVERT, os.path.join(WORK, "photo.ppm"), "-crop", "8x8+2000+2000", "+repage", first],
                   check=True)
    subprocess.run([SGITOOL, "convert", first, os.path.join(folder, "00000.sgi")], check=True)
    os.remove(first)
    for i in range(1, 20000):
        shutil.copyfile(os.path.join(folder, "00000.sgi"), os.path.join(folder, "%05d.sgi" % i))


def run(cmd, out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    start = time.perf_counter()
    subprocess.run(["taskset", "-c", CPUS, "sh", "-c", cmd], check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    large, small = os.path.join(WORK, "batch-1024"), os.path.join(WORK, "batch-8")
    make_large(large)
    make_small(small)
    out = os.path.join(WORK, "batch-out")
    lines = ["| workload | tool | -j 1 | -j 8 | speed-up |", "|---|---|---|---|---|"]
    for name, folder in (("256 files of 1024 x 1024", large), ("20,000 files of 8 x 8", small)):
        # The file list goes through a file, as a long argument list would not.
        listing = os.path.join(WORK, "batch-list.txt")
        with open(listing, "w") as f:
            f.write("".join(os.path.join(folder, n) + "\n" for n in sorted(os.listdir(folder))))
        commands = {}
        for j in (1, 8):
            if "sgitool" in TOOLS:
                commands[("sgitool --no-sync", j)] = "%s convert --no-sync --to ppm -o %s -j %d --files-from %s" % (
                    SGITOOL, out, j, listing)
            if "sgitool-synced" in TOOLS:
                commands[("sgitool, outputs synced", j)] = "%s convert --to ppm -o %s -j %d --files-from %s" % (
                    SGITOOL, out, j, listing)
            if "gm" in TOOLS:
                commands[("gm via GNU parallel (no sync)", j)] = \
                    "parallel -j %d gm convert {} %s/{/.}.ppm :::: %s" % (j, out, listing)
        times = {k: [] for k in commands}
        for _ in range(RUNS):
            for k, cmd in commands.items():
                times[k].append(run(cmd, out))
                print(name, k, "%.2f s" % times[k][-1], file=sys.stderr)
        for tool in sorted({k[0] for k in commands}):
            t1 = statistics.median(times[(tool, 1)])
            t8 = statistics.median(times[(tool, 8)])
            lines.append("| %s | %s | %.2f s | %.2f s | %.1fx |" % (name, tool, t1, t8, t1 / t8))
    shutil.rmtree(out, ignore_errors=True)
    text = "\n".join(lines) + "\n\nOn cores %s, median of %d alternating runs.\n" % (
        CPUS, RUNS)
    print(text)
    with open(os.path.join(WORK, "batch.md"), "w") as f:
        f.write(text)


main()
