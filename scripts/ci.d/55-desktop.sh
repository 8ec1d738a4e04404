# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# A real GTK program on the release build of 10-build-and-test.sh: eog under
# Xvfb shows an SGI file through the gdk-pixbuf loader as it shows the same
# image as PNG. The screen captures stay in the build folder's
# artefacts/desktop/. Here a missing program is a failure, not a skip.
set -euo pipefail
b=$SGI_CI_BUILD_ROOT/release
SGI_REQUIRE_DESKTOP=1 ctest --test-dir "$b" --output-on-failure --timeout 300 -L desktop --no-tests=error
