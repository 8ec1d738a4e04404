# The normal build, warnings as errors, and every CTest test.
set -euo pipefail
b=$SGI_CI_BUILD_ROOT/release
scripts/build.sh "$b" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir "$b" --output-on-failure -j "$(nproc)" --timeout 600
