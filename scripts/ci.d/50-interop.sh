# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# The interoperability suite against the independent SGI tools that
# scripts/setup.sh installs, on the release build of 10-build-and-test.sh.
# Here a missing peer is a failure, not a skip.
set -euo pipefail
b=$SGI_CI_BUILD_ROOT/release
SGI_REQUIRE_PEERS=1 ctest --test-dir "$b" --output-on-failure -j "$(nproc)" --timeout 900 -L interop \
  --no-tests=error
