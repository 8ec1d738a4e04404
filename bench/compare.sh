#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# bench/compare.sh [WORKDIR]: sgitool side by side with GraphicsMagick's
# `gm convert`, and the in-process benchmarks against memcpy, from a fresh
# clone.
#
# Installs what it needs from Debian's archive (hyperfine, graphicsmagick,
# imagemagick for the test images, GNU time), builds the project with the
# benchmarks, makes a 4096 x 4096 photo-like image and a flat graphic of the
# same size, and measures on each:
#   - SGI (run-length and uncompressed) -> PPM, PPM -> SGI (both), SGI -> PNG
#     on every core, on 4 and on 1 (both tools under the same taskset), SGI ->
#     PNG with --png-fast, and PNG -> run-length SGI (the PNG that gm makes);
#     hyperfine's median of SGI_COMPARE_RUNS runs (default 5) after 2
#     warm-ups, both tools in one run, each timed run writing a new file;
#   - the peak memory (maximum resident set) of each of those commands;
#   - the sizes of the PNG files;
#   - a batch of 64 run-length SGI images of 1024 x 1024 to PPM, -j 8 and -j 1;
#   - the in-process load and save of the uncompressed 4096 x 4096 RGB image
#     over the benchmarks' in-memory kernel and over the real kernel, as
#     fractions of memcpy's bandwidth (Google Benchmark, median of 5);
#   - sgitool alone on the photo at 8 and at 16 bits per sample (the same
#     command making a 16-bit image), four conversions each way, in bytes of
#     samples per second;
#   - the photo at 8 and 16 bits through every peer that does the same work
#     (gm, ImageMagick, oiiotool, netpbm's pipelines, Pillow), each output's
#     header read so that only like is compared with like, beside `cp` of
#     sgitool's output (bench/peers.py).
# sgitool runs with --no-sync throughout: no peer waits for its output to
# reach the disk (bench/peers.py times the synced conversion beside it).
# Prints Markdown tables, the issue's targets among them with what was
# measured, and leaves them in WORKDIR/results.md with the raw exports beside
# them. WORKDIR defaults to /tmp/sgi-compare. SGI_COMPARE_CPUS4 names the four
# processors of the 4-core runs (default 0-3), SGI_COMPARE_CPU1 the one of the
# 1-core runs (default 0).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/sgi-compare}
runs=${SGI_COMPARE_RUNS:-5}
cpus4=${SGI_COMPARE_CPUS4:-0-3}
cpu1=${SGI_COMPARE_CPU1:-0}

"$root/scripts/setup.sh" hyperfine graphicsmagick imagemagick time netpbm openimageio-tools python3-pil
build=$root/build-compare
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSGI_BUILD_TESTS=OFF \
  -DSGI_BUILD_BENCH=ON >/dev/null
sgitool=$build/bin/sgitool
# The real ImageMagick: /usr/local/bin may hold a stand-in of the same name.
convert=/usr/bin/convert
gm=/usr/bin/gm

mkdir -p "$work"
cd "$work"
echo "== images in $work"
if [ ! -s photo.ppm ]; then
  "$convert" -size 4096x4096 -seed 474 plasma:fractal -blur 0x3 -seed 7 -attenuate 0.25 \
    +noise Gaussian -depth 8 photo.ppm
fi
if [ ! -s graphic.ppm ]; then
  # Flat areas with hard edges, as in a chart or a user interface.
  "$convert" -size 4096x4096 xc:'#2f5fb3' \
    -fill '#f0c419' -draw 'rectangle 300,300 2300,1700' \
    -fill '#1e8f4e' -draw 'circle 3000,2900 3000,2000' \
    -fill '#ffffff' -draw 'rectangle 0,3700 4095,3850' \
    -fill '#c0392b' -draw 'polygon 500,3500 1800,2000 2600,3400' \
    -depth 8 graphic.ppm
fi
if [ ! -s photo16.ppm ]; then
  "$convert" -size 4096x4096 -seed 474 plasma:fractal -blur 0x3 -seed 7 -attenuate 0.25 \
    +noise Gaussian -depth 16 photo16.ppm
fi
for img in photo graphic photo16; do
  [ -s $img-rle.sgi ] || "$sgitool" convert $img.ppm $img-rle.sgi
  [ -s $img-raw.sgi ] || "$sgitool" convert --raw $img.ppm $img-raw.sgi
  # The PNG input is another tool's, at its defaults (the 8-bit images only).
  [ "$img" = photo16 ] || [ -s $img.png ] || "$gm" convert $img.ppm $img.png
done
# gm narrows 16 bits to 8: the 16-bit PNG input is ImageMagick's.
[ -s photo16.png ] || "$convert" photo16.ppm photo16.png
if [ ! -d batch ]; then
  mkdir -p batch
  # 64 different 1024 x 1024 pictures: the 16 tiles of each image, as they
  # are and mirrored.
  for img in photo graphic; do
    "$convert" $img.ppm -crop 1024x1024 +repage batch/$img-%02d.ppm
    for f in batch/$img-??.ppm; do "$convert" "$f" -flop "${f%.ppm}-m.ppm"; done
  done
  for f in batch/*.ppm; do "$sgitool" convert "$f" "${f%.ppm}.sgi"; rm "$f"; done
fi
rm -rf out && mkdir -p out/batch

# key|name|sgitool command|gm command
cases=()
for img in photo graphic; do
  cases+=("$img-rle-ppm|$img: run-length SGI -> PPM|$sgitool convert --no-sync $img-rle.sgi out/s.ppm|$gm convert $img-rle.sgi out/g.ppm")
  cases+=("$img-raw-ppm|$img: uncompressed SGI -> PPM|$sgitool convert --no-sync $img-raw.sgi out/s.ppm|$gm convert $img-raw.sgi out/g.ppm")
  cases+=("$img-ppm-rle|$img: PPM -> run-length SGI|$sgitool convert --no-sync $img.ppm out/s.sgi|$gm convert $img.ppm out/g.sgi")
  cases+=("$img-ppm-raw|$img: PPM -> uncompressed SGI|$sgitool convert --no-sync --raw $img.ppm out/s.sgi|$gm convert $img.ppm -compress none out/g.sgi")
  cases+=("$img-png|$img: SGI -> PNG, every core|$sgitool convert --no-sync $img-rle.sgi out/s.png|$gm convert $img-rle.sgi out/g.png")
  cases+=("$img-png4|$img: SGI -> PNG, 4 cores|taskset -c $cpus4 $sgitool convert --no-sync $img-rle.sgi out/s.png|taskset -c $cpus4 $gm convert $img-rle.sgi out/g.png")
  cases+=("$img-png1|$img: SGI -> PNG, 1 core|taskset -c $cpu1 $sgitool convert --no-sync $img-rle.sgi out/s.png|taskset -c $cpu1 $gm convert $img-rle.sgi out/g.png")
  cases+=("$img-pngfast|$img: SGI -> PNG --png-fast, every core|$sgitool convert --no-sync --png-fast $img-rle.sgi out/s.png|$gm convert $img-rle.sgi out/g.png")
  cases+=("$img-png-rle|$img: PNG -> run-length SGI|$sgitool convert --no-sync $img.png out/s.sgi|$gm convert $img.png out/g.sgi")
done

peak() {  # maximum resident set of a command, in MiB
  /usr/bin/time -f '%M' -o out/time.txt "$@" >/dev/null 2>&1
  awk '{printf "%.1f", $1 / 1024}' out/time.txt
}

median() {  # median of each command of a hyperfine export, in seconds
  python3 -c 'import json,sys; [print("%.3f" % r["median"]) for r in json.load(open(sys.argv[1]))["results"]]' "$1"
}

: >out/cases.tsv
: >out/sizes.tsv
table="| Conversion (4096 x 4096 RGB) | sgitool | gm convert | sgitool / gm | sgitool peak | gm peak |"$'\n'
table+="|---|---|---|---|---|---|"$'\n'
for c in "${cases[@]}"; do
  IFS='|' read -r key name ours theirs <<<"$c"
  echo "== $name"
  # Each run writes a new file: replacing an existing one costs some file
  # systems a flush of the new data, which is not what is measured here.
  hyperfine -N --warmup 2 --runs "$runs" --export-json out/case-$key.json \
    --prepare "rm -f out/s.ppm out/g.ppm out/s.sgi out/g.sgi out/s.png out/g.png" "$ours" "$theirs" >/dev/null
  read -r -d '' t_ours t_theirs < <(median out/case-$key.json; printf '\0') || true
  case $key in
    *-png|*-pngfast)
      # Each command's runs begin by removing the outputs: ours is made again.
      # shellcheck disable=SC2086
      $ours
      printf '%s\t%s\t%s\n' "$key" "$(stat -c %s out/s.png)" "$(stat -c %s out/g.png)" >>out/sizes.tsv ;;
  esac
  # shellcheck disable=SC2086
  m_ours=$(peak $ours)
  # shellcheck disable=SC2086
  m_theirs=$(peak $theirs)
  ratio=$(python3 -c "print('%.2f' % ($t_ours / $t_theirs))")
  printf '%s\t%s\n' "$key" "$ratio" >>out/cases.tsv
  table+="| $name | ${t_ours} s | ${t_theirs} s | $ratio | $m_ours MiB | $m_theirs MiB |"$'\n'
done

echo "== batch"
batch_files=(batch/*.sgi)
hyperfine -N --warmup 1 --runs "$runs" --export-json out/batch.json --prepare "rm -rf out/batch" \
  "$sgitool convert --no-sync --to ppm -o out/batch -j 1 ${batch_files[*]}" \
  "$sgitool convert --no-sync --to ppm -o out/batch -j 8 ${batch_files[*]}" >/dev/null
read -r -d '' t_j1 t_j8 < <(median out/batch.json; printf '\0') || true
speedup=$(python3 -c "print('%.1f' % ($t_j1 / $t_j8))")

echo "== 8 and 16 bits"
# name|8-bit command|16-bit command; the 16-bit image holds twice the bytes.
depth_cases=(
  "run-length SGI -> PPM|$sgitool convert --no-sync photo-rle.sgi out/s.ppm|$sgitool convert --no-sync photo16-rle.sgi out/w.ppm"
  "uncompressed SGI -> PPM|$sgitool convert --no-sync photo-raw.sgi out/s.ppm|$sgitool convert --no-sync photo16-raw.sgi out/w.ppm"
  "PPM -> run-length SGI|$sgitool convert --no-sync photo.ppm out/s.sgi|$sgitool convert --no-sync photo16.ppm out/w.sgi"
  "PPM -> uncompressed SGI|$sgitool convert --no-sync --raw photo.ppm out/s.sgi|$sgitool convert --no-sync --raw photo16.ppm out/w.sgi"
)
bytes8=$((4096 * 4096 * 3))
depth_table="| Photo 4096 x 4096 RGB, sgitool | 8 bits | 16 bits | 8 bits, MB/s | 16 bits, MB/s | 8-bit peak | 16-bit peak |"$'\n'
depth_table+="|---|---|---|---|---|---|---|"$'\n'
d=0
for c in "${depth_cases[@]}"; do
  IFS='|' read -r name narrow wide <<<"$c"
  echo "== $name, 8 and 16 bits"
  hyperfine -N --warmup 2 --runs "$runs" --export-json out/depth-$d.json \
    --prepare "rm -f out/s.ppm out/w.ppm out/s.sgi out/w.sgi" "$narrow" "$wide" >/dev/null
  read -r -d '' t8 t16 < <(median out/depth-$d.json; printf '\0') || true
  # shellcheck disable=SC2086
  m8=$(peak $narrow)
  # shellcheck disable=SC2086
  m16=$(peak $wide)
  rates=$(python3 -c "print('%.0f | %.0f' % ($bytes8 / $t8 / 1e6, 2 * $bytes8 / $t16 / 1e6))")
  depth_table+="| $name | ${t8} s | ${t16} s | $rates | $m8 MiB | $m16 MiB |"$'\n'
  d=$((d + 1))
done

echo "== every peer, 8 and 16 bits"
/usr/bin/python3 "$root/bench/peers.py" "$sgitool" "$work" >/dev/null

echo "== in process"
"$build/bin/load_save_bench" --benchmark_filter='BM_(Load|Save)/uncompressed/side:4096/channels:3' \
  --benchmark_repetitions=5 --benchmark_format=json >out/load_save.json 2>/dev/null
"$build/bin/memcpy_load_bench" --benchmark_filter='BM_(LoadUncompressed|SaveUncompressed)/side:4096/flat:0' \
  --benchmark_repetitions=5 --benchmark_format=json >out/memcpy_load.json 2>/dev/null

{
  echo "sgitool with --no-sync (gm does not sync its outputs either)."
  echo "Measured $(date -u +%Y-%m-%d) on $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), load average $(cut -d' ' -f1-3 /proc/loadavg), files in $work; median of $runs runs."
  echo
  printf '%s' "$table"
  echo
  echo "| PNG size | sgitool | gm convert | sgitool / gm |"
  echo "|---|---|---|---|"
  while IFS=$'\t' read -r key ours theirs; do
    python3 -c "print('| %s | %d | %d | %+.2f %% |' % ('$key', $ours, $theirs, 100.0 * ($ours - $theirs) / $theirs))"
  done <out/sizes.tsv
  echo
  echo "| Batch: 64 run-length SGI 1024 x 1024 -> PPM | -j 1 | -j 8 | speed-up |"
  echo "|---|---|---|---|"
  echo "| sgitool convert --to ppm | ${t_j1} s | ${t_j8} s | ${speedup}x |"
  echo
  python3 - "$speedup" <<'EOF'
import json, sys

ratios = dict(line.split('\t') for line in open('out/cases.tsv').read().split('\n') if line)
ratios = {k: float(v) for k, v in ratios.items()}
sizes = {}
for line in open('out/sizes.tsv').read().split('\n'):
    if line:
        key, ours, theirs = line.split('\t')
        sizes[key] = (int(ours) - int(theirs)) / int(theirs)

def fraction(path, name):
    for b in json.load(open(path))['benchmarks']:
        if b['name'] == name + '_median':
            return b['memcpy_fraction']
    return float('nan')

def worst(*keys):
    return max(ratios[k] for k in keys)

load_mem = fraction('out/load_save.json', 'BM_Load/uncompressed/side:4096/channels:3')
save_mem = fraction('out/load_save.json', 'BM_Save/uncompressed/side:4096/channels:3')
load_real = fraction('out/memcpy_load.json', 'BM_LoadUncompressed/side:4096/flat:0/real_time')
save_real = fraction('out/memcpy_load.json', 'BM_SaveUncompressed/side:4096/flat:0/real_time')
won = [f'{img}-{k}' for img in ('photo', 'graphic') for k in ('rle-ppm', 'raw-ppm', 'ppm-rle')]
rows = [
    ('PPM -> uncompressed SGI vs gm', '%.2f' % worst('photo-ppm-raw', 'graphic-ppm-raw'), '<= 0.20',
     worst('photo-ppm-raw', 'graphic-ppm-raw') <= 0.20),
    ('SGI -> PNG vs gm, 4 cores', '%.2f' % worst('photo-png4', 'graphic-png4'), '<= 0.25',
     worst('photo-png4', 'graphic-png4') <= 0.25),
    ('SGI -> PNG vs gm, 1 core', '%.2f' % worst('photo-png1', 'graphic-png1'), '<= 0.40',
     worst('photo-png1', 'graphic-png1') <= 0.40),
    # Smaller than gm's file is no fault: the size is held to gm's from above.
    ('SGI -> PNG size vs gm (photo / graphic)', '%+.2f %% / %+.2f %%' % (100 * sizes['photo-png'], 100 * sizes['graphic-png']),
     'at most 0.5 % larger', sizes['photo-png'] <= 0.005 and sizes['graphic-png'] <= 0.005),
    ('PNG -> SGI vs gm', '%.2f' % worst('photo-png-rle', 'graphic-png-rle'), '<= 0.35',
     worst('photo-png-rle', 'graphic-png-rle') <= 0.35),
    ('the three already won', '%.2f' % worst(*won), '<= 0.25', worst(*won) <= 0.25),
    ('in-process uncompressed load, benchmark kernel / memcpy', '%.2f' % load_mem, '>= 0.6', load_mem >= 0.6),
    ('in-process uncompressed load, real kernel / memcpy', '%.2f' % load_real, '>= 0.35', load_real >= 0.35),
    ('in-process uncompressed save, benchmark kernel / memcpy', '%.2f' % save_mem, '>= 0.35', save_mem >= 0.35),
    ('in-process uncompressed save, real kernel / memcpy', '%.2f' % save_real, '(reported)', None),
    ('batch -j 8 vs -j 1', sys.argv[1] + 'x', '>= 6x on an idle 8-core machine', float(sys.argv[1]) >= 6),
]
print('| Target (4096 x 4096 RGB, photo and graphic: the worse of the two) | measured | target | met |')
print('|---|---|---|---|')
for name, measured, target, met in rows:
    print(f"| {name} | {measured} | {target} | {'' if met is None else 'yes' if met else 'no'} |")
EOF
  echo
  printf '%s' "$depth_table"
  echo
  echo "Every peer doing the same work (photo 4096 x 4096 RGB; sgitool's time over the peer's):"
  echo
  cat peers.md
} | tee results.md
