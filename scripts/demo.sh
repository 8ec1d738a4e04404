#!/usr/bin/env bash
# The demo: sets up, builds, makes a sample image, converts it to run-length
# and to uncompressed SGI, describes both, converts them back to PNG and
# checks, with the interoperability suite's PNG reader (tests/interop/images.py,
# standard library alone), that every pixel came back unchanged.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

echo "== setting up"
scripts/setup.sh
echo "== building (log in build/demo-build.log)"
mkdir -p build
scripts/build.sh build >build/demo-build.log 2>&1 || { tail -40 build/demo-build.log; exit 1; }

tool=$root/build/bin/sgitool
work=$root/build/demo
rm -rf "$work"
mkdir -p "$work"
cd "$work"

echo "== making a sample image: 640 x 480 RGBA, flat colour areas, a diagonal band half transparent"
"$tool" sample --size 640x480 --channels 4 --pattern graphic sample.png

echo "== PNG -> SGI, run-length and uncompressed"
"$tool" convert sample.png sample-rle.sgi
"$tool" convert --raw sample.png sample-raw.sgi
ls -l sample.png sample-rle.sgi sample-raw.sgi | awk '{printf "   %10d  %s\n", $5, $9}'

echo "== describing both"
"$tool" info sample-rle.sgi sample-raw.sgi
"$tool" info --json sample-rle.sgi sample-raw.sgi

echo "== SGI -> PNG"
"$tool" convert sample-rle.sgi back-rle.png
"$tool" convert sample-raw.sgi back-raw.png

echo "== comparing pixels"
python3 - "$root/tests/interop" sample.png back-rle.png back-raw.png <<'PY'
import sys

sys.path.insert(0, sys.argv[1])
from images import read_png  # the interoperability suite's PNG reader, standard library alone

def pixels(path):
    image = read_png(path)
    return image.width, image.height, image.channels, image.samples

original = pixels(sys.argv[2])
for path in sys.argv[3:]:
    if pixels(path) != original:
        sys.exit('FAILED: %s differs from %s' % (path, sys.argv[2]))
w, h, n, _ = original
print('pixels unchanged: %s and %s hold the same %d x %d x %d samples as %s'
      % (sys.argv[3], sys.argv[4], w, h, n, sys.argv[2]))
PY
echo "== done: files in $work"
