# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# The normal build, warnings as errors, and every CTest test but the
# interoperability suite and the desktop test, which 50-interop.sh and
# 55-desktop.sh run on this same build, and the Python package's suite, which
# 56-python.sh runs on the package installed as its users install it; the
# benchmarks are built too, so that they keep compiling.
set -euo pipefail
b=$SGI_CI_BUILD_ROOT/release
scripts/build.sh "$b" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSGI_BUILD_BENCH=ON
ctest --test-dir "$b" --output-on-failure -j "$(nproc)" --timeout 600 -LE 'interop|desktop|python'
