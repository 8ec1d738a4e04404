#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# The demo: sets up, builds the tool and the filter module only (no tests, no
# benchmarks), makes a sample image, converts it to run-length and to
# uncompressed SGI, describes and checks both (and a copy cut short), converts
# them back to PNG and compares them with the original: with sgitool compare,
# and with the interoperability suite's PNG reader (tests/interop/images.py,
# standard library alone), which shares no code with the tool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

echo "== setting up"
scripts/setup.sh
build=$root/build-demo
mkdir -p "$build"
echo "== building the tool and the filter module (log in build-demo/build.log)"
start=$(date +%s)
scripts/build.sh "$build" --target sgitool -DSGI_BUILD_TESTS=OFF >"$build/build.log" 2>&1 ||
  { tail -40 "$build/build.log"; exit 1; }
tool=$build/bin/sgitool
echo "   built in $(( $(date +%s) - start )) s: $tool (the module is $build/lib/libsgi_filter.so.1)"

work=$build/demo
rm -rf "$work"
mkdir -p "$work"
cd "$work"

echo "== making a sample image: 640 x 480 RGBA, flat colour areas, a diagonal band half transparent"
"$tool" sample --size 640x480 --channels 4 --pattern graphic sample.png

echo "== PNG -> SGI, run-length (named) and uncompressed"
"$tool" convert --name "demo sample" sample.png sample-rle.sgi
"$tool" convert --raw sample.png sample-raw.sgi
ls -l sample.png sample-rle.sgi sample-raw.sgi | awk '{printf "   %10d  %s\n", $5, $9}'

echo "== describing both"
"$tool" info sample-rle.sgi sample-raw.sgi
"$tool" info --json sample-rle.sgi

echo "== checking both, and a copy cut short"
"$tool" check sample-rle.sgi sample-raw.sgi
head -c 20000 sample-rle.sgi >cut.sgi
"$tool" check cut.sgi || echo "   (check exits $? on damage)"

echo "== SGI -> PNG, compared with the original"
"$tool" convert sample-rle.sgi back-rle.png
"$tool" convert sample-raw.sgi back-raw.png
"$tool" compare sample.png back-rle.png
"$tool" compare sample.png back-raw.png

echo "== the same, by a PNG reader of its own"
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
echo "== done: the tool is $tool, the files are in $work"
