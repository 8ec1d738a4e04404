#!/usr/bin/env bash
# The demo: sets up, builds, makes a sample image, converts it to run-length
# and to uncompressed SGI, describes both, converts them back to PNG and
# checks, with a PNG decoder of its own, that every pixel came back unchanged.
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
python3 - sample.png back-rle.png back-raw.png <<'PY'
import struct, sys, zlib

def pixels(path):
    """8-bit non-interlaced PNG -> (width, height, channels, bytes), top row first."""
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', path + ': not a PNG file'
    pos, idat = 8, b''
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            w, h, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    assert depth == 8 and interlace == 0, path + ': not an 8-bit non-interlaced PNG'
    n = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
    raw, stride = zlib.decompress(idat), w * n
    out, prev = bytearray(), bytearray(stride)
    for y in range(h):
        f, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - n] if i >= n else 0
            b, c = prev[i], prev[i - n] if i >= n else 0
            p = a + b - c
            pred = [0, a, b, (a + b) // 2,
                    a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c][f]
            row[i] = (row[i] + pred) & 255
        out += row
        prev = row
    return w, h, n, bytes(out)

original = pixels(sys.argv[1])
for path in sys.argv[2:]:
    if pixels(path) != original:
        sys.exit('FAILED: %s differs from %s' % (path, sys.argv[1]))
w, h, n, _ = original
print('pixels unchanged: %s and %s hold the same %d x %d x %d samples as %s'
      % (sys.argv[2], sys.argv[3], w, h, n, sys.argv[1]))
PY
echo "== done: files in $work"
