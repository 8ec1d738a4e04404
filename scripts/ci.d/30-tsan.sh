# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# The module tests under ThreadSanitizer: the module and the real kernel built
# instrumented, and the concurrency test (with the other module tests) run with
# any data race failing the step; the same for the gdk-pixbuf loader's tests,
# among them 16 threads of loads and saves through the loader. Only the two
# test targets are built.
set -euo pipefail
b=$SGI_CI_BUILD_ROOT/tsan
scripts/build.sh "$b" --target sgi_module_tests --target sgi_pixbuf_tests -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSGI_SANITIZE=thread -DSGI_BUILD_TOOLS=OFF
TSAN_OPTIONS=halt_on_error=1:abort_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$b" --output-on-failure -j "$(nproc)" --timeout 900 -L 'module|pixbuf'
