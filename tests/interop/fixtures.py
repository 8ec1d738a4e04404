# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""The small images the interoperability suite is made of, generated at run
time and the same on every run.

Each picture stacks bands of rows, each meant to reach a different part of a
run-length codec: gradients (no two neighbours equal: literals), flat areas
(long runs, cut at 127), stepped runs of every length from 1 up (the turns
between runs, pairs and literals), and noise. Widths sit on either side of the
127-sample item limit; heights are odd so that top/bottom flips show.
"""

import random

from images import Image

# (width, height): 1, 2 and 3 for the smallest rows, 127/128/129 around the
# longest item, and a few hundred for rows cut into several items; a single
# row, which some writers mark with DIMENSION 1.
SIZES = [(1, 7), (2, 3), (3, 5), (127, 3), (128, 5), (129, 3), (300, 9), (255, 1)]
CHANNEL_COUNTS = [1, 3, 4]


def _band_sample(kind, x, y, c, width, rng, maxval):
    if kind == "gradient":
        v = (x * 7 + y * 29 + c * 61) % 256
    elif kind == "flat":
        v = (40 + 90 * c + 10 * (x * 3 >= width * 2)) % 256
    elif kind == "steps":
        # Runs of length 1, 2, 3, ... so every run length up to the width occurs.
        step, edge = 0, 0
        while edge + step + 1 <= x:
            step += 1
            edge += step
        v = (step * 37 + c * 11 + y) % 256
    else:
        v = rng.randrange(256)
    if maxval == 255:
        return v
    # 16 bits: low bytes on both sides of the rounding point of (v + 128) / 257.
    offset = rng.randrange(-128, 129) if kind == "noise" else (x * 13 + c) % 257 - 128
    return min(65535, max(0, v * 257 + offset))


def _alpha(kind, x, y, width, rng, maxval):
    """Opaque, transparent and partly transparent pixels in every band."""
    if kind == "flat":
        v = 255 if x * 2 < width else 0
    elif kind == "noise":
        v = rng.randrange(256)
    else:
        v = (x * 5 + y * 3 + 128) % 256
    return v if maxval == 255 else v * 257


def make_image(width, height, channels, maxval=255, seed=0):
    rng = random.Random(seed * 1000003 + width * 131 + height * 17 + channels)
    kinds = ["gradient", "flat", "steps", "noise"]
    samples = []
    for y in range(height):
        kind = kinds[(y * len(kinds)) // height] if height >= len(kinds) else kinds[y % len(kinds)]
        for x in range(width):
            colour = 3 if channels >= 3 else 1
            for c in range(colour):
                samples.append(_band_sample(kind, x, y, c, width, rng, maxval))
            if channels == 4:
                samples.append(_alpha(kind, x, y, width, rng, maxval))
    return Image(width, height, channels, maxval, samples)


def fixture_name(width, height, channels, maxval=255):
    bits = "" if maxval == 255 else "-16"
    return f"w{width}h{height}c{channels}{bits}"


def all_fixtures(maxval=255, channel_counts=CHANNEL_COUNTS, sizes=SIZES):
    """Every size with every channel count: (name, image)."""
    for channels in channel_counts:
        for width, height in sizes:
            yield (fixture_name(width, height, channels, maxval),
                   make_image(width, height, channels, maxval))

