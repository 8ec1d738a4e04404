# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
"""A real GTK program opens SGI files through the loader: Debian's image
viewer (eog), full screen under Xvfb, shows a run-length .rgb file, and a
16-bit RGBA file, exactly as it shows the same images as PNG (sgitool's, at 8
bits). The two screens are captured (xwd), kept as
PNG files in the artefacts folder, and compared pixel by pixel.

Xvfb listens on no network (a display number it chooses itself, over its
local socket); every process is started here, bounded in time and stopped by
its PID.

Without eog, Xvfb, xwd or ImageMagick's convert the test skips (exit 77)
with its reason, unless SGI_REQUIRE_DESKTOP=1 (CI's 55-desktop.sh) makes
that a failure.

Run as: /usr/bin/python3 desktop_test.py --tool SGITOOL --loader LOADER
        --mime MIME_XML --query-loaders QUERY_LOADERS --artefacts DIR
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import pixbuf_environment  # noqa: E402

SCREEN = (1024, 768)
SETTLE_SECONDS = 40


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                             "-nolisten", "tcp", "-noreset"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = pipe.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        stop(xvfb)
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + number.strip().decode()


def capture(display):
    """The root window as rows of RGB bytes: xwd's dump, decoded by
    ImageMagick (xwd's pixel layout varies with the server)."""
    xwd = subprocess.run(["xwd", "-root", "-silent", "-display", display], capture_output=True, check=True,
                         timeout=30).stdout
    rgb = subprocess.run(["convert", "xwd:-", "-depth", "8", "rgb:-"], input=xwd, capture_output=True,
                         check=True, timeout=30).stdout
    if len(rgb) != 3 * SCREEN[0] * SCREEN[1]:
        raise RuntimeError(f"the capture has {len(rgb)} bytes, not those of {SCREEN[0]} x {SCREEN[1]} RGB")
    return SCREEN[0], SCREEN[1], rgb


def show(display, env, path, artefact):
    """Opens `path` full screen in eog and captures the screen once it has
    settled (two captures alike, and not blank)."""
    eog = subprocess.Popen(["eog", "--fullscreen", "--new-instance", str(path)],
                           env={**env, "DISPLAY": display}, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        previous = None
        deadline = time.monotonic() + SETTLE_SECONDS
        while time.monotonic() < deadline:
            time.sleep(1.0)
            if eog.poll() is not None:
                raise RuntimeError(f"eog ended: {eog.stderr.read().decode(errors='replace')}")
            shot = capture(display)
            if shot == previous and len(set(shot[2][i:i + 3] for i in range(0, len(shot[2]), 3 * 97))) > 50:
                save_png(shot, artefact)
                return shot
            previous = shot
        save_png(previous, artefact)
        raise RuntimeError(f"eog's screen did not settle on {path.name} in {SETTLE_SECONDS} s")
    finally:
        stop(eog)


def save_png(shot, path):
    from gi.repository import GdkPixbuf, GLib
    width, height, rgb = shot
    GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(rgb), GdkPixbuf.Colorspace.RGB, False, 8, width, height,
                                    3 * width).savev(str(path), "png", [], [])


def main():
    parser = argparse.ArgumentParser()
    for option in ("--tool", "--loader", "--mime", "--query-loaders", "--artefacts"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    missing = [p for p in ("eog", "Xvfb", "xwd", "convert") if shutil.which(p) is None]
    if missing:
        print(f"desktop: {', '.join(missing)} not installed (scripts/packages.d/pixbuf.txt)")
        return 1 if os.environ.get("SGI_REQUIRE_DESKTOP") == "1" else 77
    artefacts = Path(args.artefacts)
    artefacts.mkdir(parents=True, exist_ok=True)
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="sgi-desktop-") as scratch:
        scratch = Path(scratch)
        (scratch / "setup").mkdir()
        env = {**os.environ, **pixbuf_environment.make(scratch / "setup", args.loader, args.mime, args.query_loaders),
               "HOME": str(scratch), "XDG_CONFIG_HOME": str(scratch / "config"),
               "XDG_CACHE_HOME": str(scratch / "cache"), "NO_AT_BRIDGE": "1", "GSETTINGS_BACKEND": "memory"}
        os.environ.update(env)
        import gi
        gi.require_version("GdkPixbuf", "2.0")
        # A run-length RGB photo, and 16-bit RGBA (narrowed, its alpha over
        # eog's background) beside the 8-bit PNG that sgitool makes of it.
        pairs = []
        for name, sample in (("photo.rgb", ["--size", "640x400", "--channels", "3"]),
                           ("alpha16.sgi", ["--size", "500x300", "--channels", "4", "--bits", "16",
                                            "--pattern", "graphic"])):
            sgi = scratch / name
            png = scratch / (sgi.stem + ".png")
            subprocess.run([args.tool, "sample", *sample, sgi], check=True)
            subprocess.run([args.tool, "convert", "--bits", "8", sgi, png], check=True)
            pairs.append((sgi, png))
        xvfb, display = start_xvfb()
        different = {}
        try:
            for sgi, png in pairs:
                shown_sgi = show(display, env, sgi, artefacts / f"eog-{sgi.stem}-{sgi.suffix[1:]}.png")
                shown_png = show(display, env, png, artefacts / f"eog-{sgi.stem}-png.png")
                different[sgi.name] = sum(1 for i in range(0, len(shown_sgi[2]), 3)
                                          if shown_sgi[2][i:i + 3] != shown_png[2][i:i + 3])
        finally:
            stop(xvfb)
    print(f"desktop: eog on {display}, pixels that differ from the PNG's screen, of "
          f"{SCREEN[0] * SCREEN[1]}: {different}; captures in {artefacts}; "
          f"{time.monotonic() - started:.1f} s")
    if any(different.values()):
        print("desktop: an SGI file is not shown as its PNG is", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
