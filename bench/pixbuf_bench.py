# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""The gdk-pixbuf loader against gdk-pixbuf's own PNG loader on the same
image: a 4096 x 4096 RGB picture (sgitool's photo pattern) as a run-length
SGI file and as the PNG that sgitool writes of it. Times the load through
Pixbuf.new_from_file (the stream load) and through a PixbufLoader fed 64 KiB
at a time (the incremental load), median of N runs in one process each way,
and the peak resident memory of a process that makes one incremental load,
against the same process that loads nothing.

Run as: /usr/bin/python3 bench/pixbuf_bench.py BUILD_DIR [RUNS] [WORKDIR]
(BUILD_DIR holds bin/sgitool and lib/gdk-pixbuf-loaders/.)
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "pixbuf"))
sys.path.insert(0, str(HERE))
import pixbuf_environment  # noqa: E402
from pixbuf_incremental import load_incremental  # noqa: E402

# The high-water mark of the child's own memory (VmHWM): ru_maxrss would keep
# the parent's across the exec.
CHILD = r"""
import sys
def hwm():
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
path, mode = sys.argv[1], sys.argv[2]
before = hwm()
if mode == "incremental":
    sys.path.insert(0, sys.argv[3])
    from pixbuf_incremental import load_incremental
    load_incremental(GdkPixbuf, path)
print(before, hwm())
"""


def median_seconds(load, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        load()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    build = Path(sys.argv[1]).resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 11
    work = Path(sys.argv[3]) if len(sys.argv) > 3 else Path(tempfile.mkdtemp(prefix="sgi-pixbuf-bench-"))
    work.mkdir(parents=True, exist_ok=True)
    tool = build / "bin" / "sgitool"
    loader = build / "lib" / "gdk-pixbuf-loaders" / "libpixbufloader-sgi.so"
    query = subprocess.run(["pkg-config", "--variable=gdk_pixbuf_query_loaders", "gdk-pixbuf-2.0"],
                           capture_output=True, text=True, check=True).stdout.strip()
    mime = Path(__file__).resolve().parent.parent / "pixbuf" / "sgi-image.xml"
    (work / "setup").mkdir(exist_ok=True)
    os.environ.update(pixbuf_environment.make(work / "setup", str(loader), str(mime), query))
    sgi, png = work / "photo.rgb", work / "photo.png"
    if not sgi.exists():
        subprocess.run([tool, "sample", "--size", "4096x4096", "--channels", "3", sgi], check=True)
    if not png.exists():
        subprocess.run([tool, "convert", sgi, png], check=True)

    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf

    def incremental(path):
        return lambda: load_incremental(GdkPixbuf, path)

    print(f"4096 x 4096 RGB, median of {runs} runs; run-length SGI {sgi.stat().st_size} bytes, "
          f"PNG {png.stat().st_size} bytes")
    print("| load | SGI (this loader) | PNG (gdk-pixbuf's) | SGI / PNG |")
    print("|---|---|---|---|")
    for name, make in (("Pixbuf.new_from_file", lambda p: lambda: GdkPixbuf.Pixbuf.new_from_file(str(p))),
                       ("PixbufLoader, 64 KiB writes", incremental)):
        s = median_seconds(make(sgi), runs)
        p = median_seconds(make(png), runs)
        print(f"| {name} | {s:.3f} s | {p:.3f} s | {s / p:.2f} |")

    def peak(path, mode):
        out = subprocess.run([sys.executable, "-c", CHILD, str(path), mode, str(HERE)], capture_output=True,
                             text=True, check=True).stdout.split()
        return int(out[1]) / 1024, int(out[0]) / 1024

    for path in (sgi, png):
        loaded, _ = peak(path, "incremental")
        idle, _ = peak(path, "none")
        print(f"peak resident memory, incremental load of {path.name}: {loaded:.1f} MiB "
              f"({loaded - idle:.1f} MiB above the same process loading nothing, {idle:.1f} MiB)")


if __name__ == "__main__":
    main()
