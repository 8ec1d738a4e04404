#!/usr/bin/env bash
# bench/compare.sh [WORKDIR]: sgitool side by side with GraphicsMagick's
# `gm convert`, from a fresh clone.
#
# Installs what it needs from Debian's archive (hyperfine, graphicsmagick,
# imagemagick for the test images, GNU time), builds the project, makes a
# 4096 x 4096 photo-like image and a flat graphic of the same size, and
# measures on each:
#   - run-length SGI -> PPM, uncompressed SGI -> PPM and PPM -> run-length SGI,
#     hyperfine's median of 7 runs after 2 warm-ups, both tools in one run;
#   - the peak memory (maximum resident set) of each of those commands;
#   each timed run writes a new output file (the last one is removed before it);
#   - a batch of 64 run-length SGI images of 1024 x 1024 to PPM with -j 8 and -j 1;
#   - sgitool alone on the photo at 8 and at 16 bits per sample (the same
#     command making a 16-bit image), the same four conversions each way, in
#     bytes of samples per second.
# Prints Markdown tables and leaves them in WORKDIR/results.md with the raw
# hyperfine exports beside them. WORKDIR defaults to /tmp/sgi-compare.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/sgi-compare}
runs=${SGI_COMPARE_RUNS:-7}

"$root/scripts/setup.sh" hyperfine graphicsmagick imagemagick time
build=$root/build-compare
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSGI_BUILD_TESTS=OFF >/dev/null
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
done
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

# name|sgitool command|gm command
cases=()
for img in photo graphic; do
  cases+=("$img: run-length SGI -> PPM|$sgitool convert $img-rle.sgi out/s.ppm|$gm convert $img-rle.sgi out/g.ppm")
  cases+=("$img: uncompressed SGI -> PPM|$sgitool convert $img-raw.sgi out/s.ppm|$gm convert $img-raw.sgi out/g.ppm")
  cases+=("$img: PPM -> run-length SGI|$sgitool convert $img.ppm out/s.sgi|$gm convert $img.ppm out/g.sgi")
done

peak() {  # maximum resident set of a command, in MiB
  /usr/bin/time -f '%M' -o out/time.txt "$@" >/dev/null 2>&1
  awk '{printf "%.1f", $1 / 1024}' out/time.txt
}

median() {  # median of each command of a hyperfine export, in seconds
  python3 -c 'import json,sys; [print("%.3f" % r["median"]) for r in json.load(open(sys.argv[1]))["results"]]' "$1"
}

table="| Conversion (4096 x 4096 RGB) | sgitool | gm convert | sgitool / gm | sgitool peak | gm peak |"$'\n'
table+="|---|---|---|---|---|---|"$'\n'
k=0
for c in "${cases[@]}"; do
  IFS='|' read -r name ours theirs <<<"$c"
  echo "== $name"
  # Each run writes a new file: replacing an existing one costs some file
  # systems a flush of the new data, which is not what is measured here.
  hyperfine -N --warmup 2 --runs "$runs" --export-json out/case-$k.json \
    --prepare "rm -f out/s.ppm out/g.ppm out/s.sgi out/g.sgi" "$ours" "$theirs" >/dev/null
  read -r -d '' t_ours t_theirs < <(median out/case-$k.json; printf '\0') || true
  # shellcheck disable=SC2086
  m_ours=$(peak $ours)
  # shellcheck disable=SC2086
  m_theirs=$(peak $theirs)
  ratio=$(python3 -c "print('%.2f' % ($t_ours / $t_theirs))")
  table+="| $name | ${t_ours} s | ${t_theirs} s | $ratio | $m_ours MiB | $m_theirs MiB |"$'\n'
  k=$((k + 1))
done

echo "== batch"
batch_files=(batch/*.sgi)
hyperfine -N --warmup 1 --runs "$runs" --export-json out/batch.json --prepare "rm -rf out/batch" \
  "$sgitool convert --to ppm -o out/batch -j 1 ${batch_files[*]}" \
  "$sgitool convert --to ppm -o out/batch -j 8 ${batch_files[*]}" >/dev/null
read -r -d '' t_j1 t_j8 < <(median out/batch.json; printf '\0') || true
speedup=$(python3 -c "print('%.1f' % ($t_j1 / $t_j8))")

echo "== 8 and 16 bits"
# name|8-bit command|16-bit command; the 16-bit image holds twice the bytes.
depth_cases=(
  "run-length SGI -> PPM|$sgitool convert photo-rle.sgi out/s.ppm|$sgitool convert photo16-rle.sgi out/w.ppm"
  "uncompressed SGI -> PPM|$sgitool convert photo-raw.sgi out/s.ppm|$sgitool convert photo16-raw.sgi out/w.ppm"
  "PPM -> run-length SGI|$sgitool convert photo.ppm out/s.sgi|$sgitool convert photo16.ppm out/w.sgi"
  "PPM -> uncompressed SGI|$sgitool convert --raw photo.ppm out/s.sgi|$sgitool convert --raw photo16.ppm out/w.sgi"
)
bytes8=$((4096 * 4096 * 3))
depth_table="| Photo 4096 x 4096 RGB, sgitool | 8 bits | 16 bits | 8 bits, MB/s | 16 bits, MB/s | 8-bit peak | 16-bit peak |"$'\n'
depth_table+="|---|---|---|---|---|---|---|"$'\n'
for c in "${depth_cases[@]}"; do
  IFS='|' read -r name narrow wide <<<"$c"
  echo "== $name, 8 and 16 bits"
  hyperfine -N --warmup 2 --runs "$runs" --export-json out/depth-$k.json \
    --prepare "rm -f out/s.ppm out/w.ppm out/s.sgi out/w.sgi" "$narrow" "$wide" >/dev/null
  read -r -d '' t8 t16 < <(median out/depth-$k.json; printf '\0') || true
  # shellcheck disable=SC2086
  m8=$(peak $narrow)
  # shellcheck disable=SC2086
  m16=$(peak $wide)
  rates=$(python3 -c "print('%.0f | %.0f' % ($bytes8 / $t8 / 1e6, 2 * $bytes8 / $t16 / 1e6))")
  depth_table+="| $name | ${t8} s | ${t16} s | $rates | $m8 MiB | $m16 MiB |"$'\n'
  k=$((k + 1))
done

{
  echo "Measured $(date -u +%Y-%m-%d) on $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')), files in $work; median of $runs runs."
  echo
  printf '%s' "$table"
  echo
  echo "| Batch: 64 run-length SGI 1024 x 1024 -> PPM | -j 1 | -j 8 | speed-up |"
  echo "|---|---|---|---|"
  echo "| sgitool convert --to ppm | ${t_j1} s | ${t_j8} s | ${speedup}x |"
  echo
  printf '%s' "$depth_table"
} | tee results.md
