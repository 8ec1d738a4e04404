#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# test-windows.sh BUILD_DIR [ctest options...]: runs the Windows build's tests
# (scripts/build-windows.sh BUILD_DIR) under Wine, headless, in a prefix of
# their own in BUILD_DIR/wine-prefix.
#
# One wineserver stays up for the whole run (scripts/wine-session.sh).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [ctest options...]" >&2; exit 2; }
dir=$(cd "$1" && pwd)
shift
. "$(dirname "$0")/wine-session.sh"
wine_session "$dir"

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
# A test that fails is run once more: twice in some thirty runs here a Wine
# program failed to start (ended in 10 ms, printing nothing), and was not
# seen again in over a thousand starts; a failure of the code fails twice.
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300 --repeat until-pass:2 "$@" </dev/null
