# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# The fuzz targets, built with clang and libFuzzer, each run for a bounded time
# from the seed corpus and the kept crash inputs. The corpus is copied to a
# scratch directory first, so a run never changes the repository; a crash, a
# broken invariant, a leak or a timeout fails the step, and its input is kept
# under the build directory. Runs go on side by side, one per core, since each
# is a single process.
set -euo pipefail
b=$SGI_CI_BUILD_ROOT/fuzz
# Eleven runs share two cores in CI: half a minute each keeps the step
# within its share of the run; longer runs are for a session of their own.
seconds=${SGI_FUZZ_SECONDS:-30}
targets=(fuzz_load fuzz_decode fuzz_roundtrip fuzz_pnm fuzz_png fuzz_png_diff fuzz_file_services fuzz_check fuzz_pixbuf)
build_args=()
for t in "${targets[@]}"; do build_args+=(--target "$t"); done
# fuzz_png links libpng built from Debian's source with coverage, so that it
# can steer through the decoder; without the source it links the system's.
mkdir -p "$SGI_CI_BUILD_ROOT"
libpng=()
if src=$(scripts/libpng-source.sh "$SGI_CI_BUILD_ROOT/libpng-source" 2>"$SGI_CI_BUILD_ROOT/libpng-source.log"); then
  libpng=(-DSGI_FUZZ_LIBPNG_SOURCE="$src")
else
  echo "-- libpng source not available (see $SGI_CI_BUILD_ROOT/libpng-source.log): fuzz_png uses the system's libpng"
fi
CC=clang CXX=clang++ scripts/build.sh "$b" "${build_args[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSGI_BUILD_FUZZ=ON -DSGI_BUILD_TESTS=OFF -DSGI_BUILD_TOOLS=OFF "${libpng[@]}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$b/artifacts"

# The load target runs once per channel shuffle tier (SGI_FUZZ_TIER); a tier
# whose flag the processor lacks is skipped.
runs=(fuzz_load:scalar fuzz_load:ssse3 fuzz_load:avx2)
for t in "${targets[@]}"; do [ "$t" = fuzz_load ] || runs+=("$t"); done

# One run: its own copy of the corpus and the regression inputs, its own log.
fuzz_one() {
  local run=$1 target=${1%%:*} tier=
  [ "$run" = "$target" ] || tier=${run#*:}
  local name=$target${tier:+-$tier}
  local corpus=$scratch/$name log=$b/$name.log
  local limits=(-rss_limit_mb=2048)
  # The PNG reader reads with a memory limit of 64 MiB: an allocation or a
  # resident size that the limit did not bound is a crash.
  case $target in fuzz_png | fuzz_png_diff) limits=(-rss_limit_mb=512 -malloc_limit_mb=256) ;; esac
  mkdir -p "$corpus"
  cp fuzz/corpus/$target/* "$corpus/"
  # The differential target starts from the PNG reader's seeds as well.
  if [ "$target" = fuzz_png_diff ]; then cp fuzz/corpus/fuzz_png/* "$corpus/"; fi
  if [ -d tests/regressions/$target ]; then
    find tests/regressions/$target -type f ! -name 'README*' -exec cp {} "$corpus/" \;
  fi
  if ! SGI_FUZZ_TIER=$tier "$b/bin/$target" -max_total_time="$seconds" -timeout=25 "${limits[@]}" \
       -print_final_stats=1 -artifact_prefix="$b/artifacts/$name-" "$corpus" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "$name failed; inputs kept in $b/artifacts" >&2
    return 1
  fi
  echo "-- $name: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') executions in ${seconds} s"
}

pids=()
names=()
failed=0
for run in "${runs[@]}"; do
  tier=${run#*:}
  if [ "$run" != "$tier" ] && [ "$tier" != scalar ] && ! grep -qw "$tier" /proc/cpuinfo; then
    echo "-- $run: skipped, this processor does not run that tier"
    continue
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || failed=1; done
  fuzz_one "$run" &
  pids+=($!)
  names+=("$run")
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit $failed
