# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# The Windows x64 build, cross-compiled with mingw-w64 (build-windows.sh
# installs the cross compiler and Wine, and builds libpng and GoogleTest for
# Windows once per build folder), and its tests under Wine: the unit tests
# and fuzz replays, the DLLs' tables, the kernel's Windows files, and
# sgitool.exe against the release build's sgitool from 10-build-and-test.sh.
set -euo pipefail
b=$SGI_CI_BUILD_ROOT/windows
scripts/build-windows.sh "$b" -DSGI_LINUX_SGITOOL="$SGI_CI_BUILD_ROOT/release/bin/sgitool"
SGI_REQUIRE_LINUX_TOOL=1 scripts/test-windows.sh "$b"
# The zip that build-windows.sh made, extracted into a fresh folder: the
# consumer built against it and the tool checks run on its sgitool.exe.
scripts/check-windows-zip.sh "$b" "$SGI_CI_BUILD_ROOT/release/bin/sgitool"
