# The fuzz targets, built with clang and libFuzzer, each run for a bounded time
# from the seed corpus and the kept crash inputs. The corpus is copied to a
# scratch directory first, so a run never changes the repository; a crash, a
# broken invariant, a leak or a timeout fails the step, and its input is kept
# under the build directory.
set -euo pipefail
b=$SGI_CI_BUILD_ROOT/fuzz
seconds=${SGI_FUZZ_SECONDS:-60}
CC=clang CXX=clang++ scripts/build.sh "$b" --target fuzz_load --target fuzz_decode \
  --target fuzz_roundtrip -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSGI_BUILD_FUZZ=ON \
  -DSGI_BUILD_TESTS=OFF -DSGI_BUILD_TOOLS=OFF

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$b/artifacts"
for target in fuzz_load fuzz_decode fuzz_roundtrip; do
  mkdir -p "$scratch/$target"
  cp fuzz/corpus/$target/* "$scratch/$target/"
  if [ -d tests/regressions/$target ]; then
    find tests/regressions/$target -type f ! -name 'README*' -exec cp {} "$scratch/$target/" \;
  fi
  echo "-- $target for ${seconds} s"
  if ! "$b/bin/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$b/artifacts/$target-" "$scratch/$target" \
       >"$b/$target.log" 2>&1; then
    tail -n 60 "$b/$target.log"
    echo "$target failed; inputs kept in $b/artifacts" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec|DONE' "$b/$target.log" || true
done
