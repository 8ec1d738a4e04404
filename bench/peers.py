#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""bench/peers.py SGITOOL WORKDIR: sgitool against every peer that does the
same work, at 8 and 16 bits, in one run.

Each conversion is run by sgitool, by each peer (gm, ImageMagick, oiiotool,
netpbm's pipelines, Pillow through Python) and by `cp` of sgitool's output
(the floor: the bytes written, no conversion). The runs alternate between
the commands, one of each in turn, and each command's time is the median of
its runs. A peer's output is read back and its header described (the kind,
channels, bits per sample, and for SGI the storage); a peer whose output is
described otherwise than sgitool's does other work and is left out of the
comparison, with what it wrote instead.

sgitool runs with --no-sync, since no peer waits for its output to reach the
disk (sgitool's default, a synced output, is measured beside it in the JSON
as "sgitool, synced").

Inputs, made by bench/compare.sh in WORKDIR: photo.ppm and photo16.ppm, their
SGI files photo{,16}-{rle,raw}.sgi, and photo.png (gm's) and photo16.png
(ImageMagick's). Prints a Markdown table of sgitool's time over each peer's
(lower is better) and writes it to WORKDIR/peers.md, the times beside it in
WORKDIR/peers.json.

SGI_COMPARE_RUNS: runs of each command (default 5), after one warm-up.
SGI_PEERS_CPUS: a taskset list every command runs on (default: every core).
SGI_PEERS_ONLY: a comma-separated list of row keys to run (default: all).
"""
import json
import os
import shlex
import statistics
import struct
import subprocess
import sys
import time

SGITOOL, WORK = sys.argv[1], sys.argv[2]
RUNS = int(os.environ.get("SGI_COMPARE_RUNS", "5"))
CPUS = os.environ.get("SGI_PEERS_CPUS", "")
ONLY = [k for k in os.environ.get("SGI_PEERS_ONLY", "").split(",") if k]
OUT = os.path.join(WORK, "peers-out")

GM = "/usr/bin/gm convert"
# The real ImageMagick: /usr/local/bin may hold a stand-in of the same name.
IM = "/usr/bin/convert"
OIIO = "/usr/bin/oiiotool"
PIL = "/usr/bin/python3 -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])'"
PEERS = ["gm", "ImageMagick", "oiiotool", "netpbm", "Pillow"]


def describe(path):
    """The output's kind, channels, bits per sample (and SGI storage)."""
    with open(path, "rb") as f:
        head = f.read(512)
    if head[:2] in (b"P5", b"P6"):
        fields = head[2:].split(None, 3)
        maxval = int(fields[2])
        return ("pnm", 1 if head[:2] == b"P5" else 3, 16 if maxval > 255 else 8)
    if head[:2] == b"P7":
        lines = dict(l.split(None, 1) for l in head.split(b"ENDHDR")[0].decode().splitlines()[1:] if " " in l)
        return ("pnm", int(lines["DEPTH"]), 16 if int(lines["MAXVAL"]) > 255 else 8)
    if head[:8] == b"\x89PNG\r\n\x1a\n":
        depth, colour = head[24], head[25]
        channels = {0: 1, 2: 3, 3: "palette", 4: 2, 6: 4}.get(colour, "?")
        return ("png", channels, depth)
    if struct.unpack(">H", head[:2])[0] == 474:
        storage, bpc = head[2], head[3]
        zsize = struct.unpack(">H", head[10:12])[0]
        return ("sgi " + ("rle" if storage else "raw"), zsize, 8 * bpc)
    return ("unknown",)


def words(d):
    if d[0] == "unknown":
        return "an unreadable file"
    return "%s, %s channels, %s bits" % d


def sh(cmd):
    return (["taskset", "-c", CPUS] if CPUS else []) + ["sh", "-c", cmd]


# The peers' commands that write SGI, run-length or uncompressed; netpbm's
# reads its input into pnmtosgi, whose option stands for %s.
def to_sgi(rle, netpbm):
    if rle:
        return {"gm": GM + " {i} {o}", "ImageMagick": IM + " {i} -compress RLE {o}",
                "oiiotool": OIIO + " {i} --compression rle -o {o}", "netpbm": netpbm % "-rle",
                "Pillow": PIL + " {i} {o}"}
    return {"gm": GM + " {i} -compress none {o}", "ImageMagick": IM + " {i} -compress none {o}",
            "oiiotool": OIIO + " {i} -o {o}", "netpbm": netpbm % "-verbatim", "Pillow": PIL + " {i} {o}"}


# key, name, input, sgitool's options, output extension, peers' commands
# ({i} the input, {o} the output).
def rows():
    out = []
    for bits, suffix in ((8, ""), (16, "16")):
        b = "%d-bit " % bits if bits == 16 else ""
        ppm, rle, raw, png = ("photo%s.ppm" % suffix, "photo%s-rle.sgi" % suffix,
                              "photo%s-raw.sgi" % suffix, "photo%s.png" % suffix)
        to_ppm = {"gm": GM + " {i} {o}", "ImageMagick": IM + " {i} {o}", "oiiotool": OIIO + " {i} -o {o}",
                  "netpbm": "sgitopnm {i} > {o}", "Pillow": PIL + " {i} {o}"}
        out.append(("rle-ppm" + suffix, b + "SGI RLE -> PPM", rle, "", "ppm", to_ppm))
        out.append(("raw-ppm" + suffix, b + "SGI raw -> PPM", raw, "", "ppm", to_ppm))
        out.append(("ppm-rle" + suffix, b + "PPM -> SGI RLE", ppm, "", "sgi", to_sgi(True, "pnmtosgi %s {i} > {o}")))
        out.append(("ppm-raw" + suffix, b + "PPM -> SGI raw", ppm, "--raw", "sgi",
                    to_sgi(False, "pnmtosgi %s {i} > {o}")))
        out.append(("png" + suffix, b + "SGI -> PNG (every core)", rle, "", "png", {
            "gm": GM + " {i} {o}", "ImageMagick": IM + " {i} {o}", "oiiotool": OIIO + " {i} -o {o}",
            "netpbm": "sgitopnm {i} | pnmtopng > {o}", "Pillow": PIL + " {i} {o}"}))
        out.append(("png-rle" + suffix, b + "PNG -> SGI RLE", png, "", "sgi",
                    to_sgi(True, "pngtopam {i} | pnmtosgi %s > {o}")))
        out.append(("png-raw" + suffix, b + "PNG -> SGI raw", png, "--raw", "sgi",
                    to_sgi(False, "pngtopam {i} | pnmtosgi %s > {o}")))
    return [r for r in out if not ONLY or r[0] in ONLY]


def timed(cmd, output):
    if os.path.exists(output):
        os.remove(output)
    start = time.perf_counter()
    done = subprocess.run(sh(cmd), cwd=WORK, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    if done.returncode != 0:
        raise RuntimeError("%s: exit %d: %s" % (cmd, done.returncode, done.stderr.decode()[-300:]))
    return took


def main():
    os.makedirs(OUT, exist_ok=True)
    results = []
    for key, name, src, opts, ext, peers in rows():
        print("==", name, file=sys.stderr)
        ours_out = os.path.join(OUT, "ours." + ext)
        ours = "%s convert --no-sync %s %s %s" % (shlex.quote(SGITOOL), opts, src, ours_out)
        # The output's description is sgitool's; each peer's is checked once.
        timed(ours, ours_out)
        want = describe(ours_out)
        commands = {"sgitool": (ours, ours_out)}
        synced_out = os.path.join(OUT, "synced." + ext)
        commands["sgitool, synced"] = ("%s convert %s %s %s" % (shlex.quote(SGITOOL), opts, src, synced_out),
                                       synced_out)
        skipped = {}
        for peer in PEERS:
            out = os.path.join(OUT, peer + "." + ext)
            cmd = peers[peer].format(i=src, o=out)
            try:
                timed(cmd, out)
            except RuntimeError as e:
                skipped[peer] = "fails: " + str(e).splitlines()[0][-120:]
                continue
            got = describe(out)
            if got != want:
                skipped[peer] = "writes " + words(got)
                continue
            commands[peer] = (cmd, out)
        floor_out = os.path.join(OUT, "floor." + ext)
        commands["cp"] = ("cp %s %s" % (ours_out, floor_out), floor_out)
        times = {k: [] for k in commands}
        for run in range(RUNS + 1):
            for k, (cmd, out) in commands.items():
                t = timed(cmd, out)
                if run > 0:
                    times[k].append(t)
        medians = {k: statistics.median(v) for k, v in times.items()}
        spread = {k: (min(v), max(v)) for k, v in times.items()}
        results.append({"key": key, "name": name, "output": words(want), "median": medians,
                        "spread": spread, "skipped": skipped})

    head = "| conversion | sgitool | " + " | ".join(PEERS) + " | sgitool / fastest peer | cp (floor) | sgitool / cp |"
    lines = [head, "|" + "---|" * (len(PEERS) + 5)]
    notes = []
    for r in results:
        m = r["median"]
        cells = []
        for peer in PEERS:
            if peer in m:
                cells.append("%.2f" % (m["sgitool"] / m[peer]))
            else:
                cells.append("–")
                notes.append("%s, %s: %s" % (r["name"], peer, r["skipped"][peer]))
        like = [m[p] for p in PEERS if p in m]
        fastest = "%.2f" % (m["sgitool"] / min(like)) if like else "–"
        lines.append("| %s | %.3f s | %s | %s | %.3f s | %.2f |" % (
            r["name"], m["sgitool"], " | ".join(cells), fastest, m["cp"], m["sgitool"] / m["cp"]))
    text = "\n".join(lines) + "\n\nsgitool's time over each peer's, median of %d alternating runs%s. " \
        "Left out as not like for like:\n\n" % (RUNS, " on cores " + CPUS if CPUS else "")
    text += "\n".join("- " + n for n in notes) + "\n"
    print(text)
    with open(os.path.join(WORK, "peers.md"), "w") as f:
        f.write(text)
    with open(os.path.join(WORK, "peers.json"), "w") as f:
        json.dump(results, f, indent=1)


main()
