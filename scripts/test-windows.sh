#!/usr/bin/env bash
# test-windows.sh BUILD_DIR [ctest options...]: runs the Windows build's tests
# (scripts/build-windows.sh BUILD_DIR) under Wine, headless, in a prefix of
# their own in BUILD_DIR/wine-prefix.
#
# One wineserver stays up for the whole run: without it every Wine start
# launches the prefix's services anew, which costs seconds per test and holds
# ctest's output pipe until they end.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [ctest options...]" >&2; exit 2; }
dir=$(cd "$1" && pwd)
shift

export WINEPREFIX=$dir/wine-prefix
export WINEARCH=win64
export WINEDEBUG=-all
# No .NET or browser engine is wanted: wineboot would otherwise offer to install them.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wineserver=/usr/lib/wine/wineserver
wine=/usr/lib/wine/wine64

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  start=$SECONDS
  rm -rf "$WINEPREFIX"
  # It complains about syswow64's rundll32: there is no 32-bit Wine here, and none is needed.
  wineboot -i </dev/null >"$dir/wineboot.log" 2>&1
  echo "-- Wine prefix made in $((SECONDS - start)) s"
fi
# Any server of this prefix ends first (the one that made it, or one left by
# an earlier run); then one starts that outlives every test.
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w
"$wineserver" -p 600 </dev/null >/dev/null 2>&1
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
"$wine" wineboot </dev/null >/dev/null 2>&1

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
# A test that fails is run once more: twice in some thirty runs here a Wine
# program failed to start (ended in 10 ms, printing nothing), and was not
# seen again in over a thousand starts; a failure of the code fails twice.
ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300 --repeat until-pass:2 "$@" </dev/null
