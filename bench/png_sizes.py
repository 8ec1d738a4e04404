#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""bench/png_sizes.py SGITOOL WORKDIR: the size of sgitool's PNG output
against gm's on a corpus of kinds of image.

Makes the corpus in WORKDIR/png-corpus (PAM files; the photo and the flat
graphic are 1024 x 1024 crops of bench/compare.sh's 4096 x 4096 images when
WORKDIR holds them, else made here with ImageMagick), converts each with
`sgitool convert`, `sgitool convert --png-fast` and `gm convert`, checks
that gm's PNG has the same bit depth and channels as sgitool's, and prints a
Markdown table of the sizes (and writes it to WORKDIR/png-sizes.md).
"""
import os
import random
import struct
import subprocess
import sys

SGITOOL, WORK = sys.argv[1], sys.argv[2]
CORPUS = os.path.join(WORK, "png-corpus")
GM = "/usr/bin/gm"
CONVERT = "/usr/bin/convert"  # /usr/local/bin may hold a stand-in


def pam(path, width, height, depth, maxval, samples):
    tupl = {1: "GRAYSCALE", 2: "GRAYSCALE_ALPHA", 3: "RGB", 4: "RGB_ALPHA"}[depth]
    head = "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n" % (
        width, height, depth, maxval, tupl)
    fmt = ">%dH" % len(samples) if maxval > 255 else None
    with open(path, "wb") as f:
        f.write(head.encode())
        f.write(struct.pack(fmt, *samples) if fmt else bytes(samples))


def ramp(width, height, maxval):
    # Each row the one above moved by a pixel: repeats a row back, not a byte.
    return [((x + y) % width) * maxval // (width - 1) for y in range(height) for x in range(width)]


def gradient(side, maxval):
    out = []
    for y in range(side):
        for x in range(side):
            out += [x * maxval // (side - 1), y * maxval // (side - 1), (x + y) * maxval // (2 * side - 2)]
    return out


def text(width, height, rng):
    # Lines of dark strokes on white, as a scanned page or a diagram.
    img = [255] * (width * height)
    for line in range(20, height - 20, 24):
        x = 16
        while x < width - 40:
            w = rng.randrange(4, 30)
            for y in range(line, line + 12):
                for xx in range(x, min(x + w, width)):
                    if rng.random() < 0.55:
                        img[y * width + xx] = 0
            x += w + rng.randrange(3, 9)
    for k in range(0, width, 97):
        for y in range(height):
            img[y * width + k] = 0
    return img


def sparse(side, rng):
    img = [0] * (side * side * 3)
    for _ in range(300):
        at = rng.randrange(side * side) * 3
        img[at:at + 3] = [rng.randrange(256) for _ in range(3)]
    return img


def grey_alpha(side):
    out = []
    c = side / 2
    for y in range(side):
        for x in range(side):
            inside = (x - c) ** 2 + (y - c) ** 2 < (side / 3) ** 2
            out += [(x + y) * 255 // (2 * side - 2), 255 if inside else 0]
    return out


def make_corpus():
    os.makedirs(CORPUS, exist_ok=True)
    rng = random.Random(25)
    kinds = []

    def add(name, make):
        path = os.path.join(CORPUS, name + ".pam")
        if not os.path.exists(path):
            make(path)
        kinds.append((name, path))

    for img in ("photo", "graphic"):
        def crop(path, img=img):
            src = os.path.join(WORK, img + ".ppm")
            if not os.path.exists(src):
                src = "xc:gray" if img == "graphic" else "plasma:fractal"
                subprocess.run([CONVERT, "-size", "1024x1024", "-seed", "474", src, "-depth", "8",
                                "pam:" + path], check=True)
            else:
                subprocess.run([CONVERT, src, "-crop", "1024x1024+1024+1024", "+repage", "-depth", "8",
                                "pam:" + path], check=True)
        add(img, crop)
    add("ramp8-300x300", lambda p: pam(p, 300, 300, 1, 255, ramp(300, 300, 255)))
    add("ramp8-621x1962", lambda p: pam(p, 621, 1962, 1, 255, ramp(621, 1962, 255)))
    add("ramp16-621x1962", lambda p: pam(p, 621, 1962, 1, 65535, ramp(621, 1962, 65535)))
    add("gradient8", lambda p: pam(p, 512, 512, 3, 255, gradient(512, 255)))
    add("gradient16", lambda p: pam(p, 512, 512, 3, 65535, gradient(512, 65535)))
    add("noise", lambda p: pam(p, 512, 512, 3, 255, [rng.randrange(256) for _ in range(512 * 512 * 3)]))
    add("text", lambda p: pam(p, 1024, 768, 1, 255, text(1024, 768, rng)))
    add("sparse", lambda p: pam(p, 1024, 1024, 3, 255, sparse(1024, rng)))
    add("grey-alpha", lambda p: pam(p, 512, 512, 2, 255, grey_alpha(512)))
    return kinds


def ihdr(path):
    with open(path, "rb") as f:
        head = f.read(26)
    return head[24], head[25]


def main():
    out = os.path.join(WORK, "png-sizes")
    os.makedirs(out, exist_ok=True)
    lines = ["| kind | sgitool | gm | sgitool / gm | --png-fast | --png-fast / gm |", "|---|---|---|---|---|---|"]
    for name, path in make_corpus():
        ours, fast, theirs = (os.path.join(out, name + s + ".png") for s in ("", "-fast", "-gm"))
        subprocess.run([SGITOOL, "convert", path, ours], check=True)
        subprocess.run([SGITOOL, "convert", "--png-fast", path, fast], check=True)
        subprocess.run([GM, "convert", path, theirs], check=True)
        a, f, g = (os.path.getsize(p) for p in (ours, fast, theirs))
        note = "" if ihdr(ours) == ihdr(theirs) else " (gm: depth %d, colour type %d)" % ihdr(theirs)
        lines.append("| %s%s | %d | %d | %+.2f %% | %d | %+.1f %% |" % (
            name, note, a, g, 100.0 * (a - g) / g, f, 100.0 * (f - g) / g))
    text = "\n".join(lines) + "\n"
    print(text)
    with open(os.path.join(WORK, "png-sizes.md"), "w") as fh:
        fh.write(text)


main()
