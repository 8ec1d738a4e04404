# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# The same build and tests under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
b=$SGI_CI_BUILD_ROOT/asan
scripts/build.sh "$b" -DCMAKE_BUILD_TYPE=Debug -DSGI_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$b" --output-on-failure -j "$(nproc)" --timeout 900 -LE 'interop|perf|large|engines'
