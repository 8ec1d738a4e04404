# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""The incremental load that pixbuf_bench.py times, and measures in a child
process of its own: a PixbufLoader fed a file 64 KiB at a time."""


def load_incremental(GdkPixbuf, path):
    loader = GdkPixbuf.PixbufLoader()
    with open(path, "rb") as f:
        while True:
            chunk = f.read(65536)
            if not chunk:
                break
            loader.write(chunk)
    loader.close()
    assert loader.get_pixbuf().get_width() == 4096
