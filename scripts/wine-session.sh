# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# Sourced by the scripts that run Windows programs under Wine, headless:
# wine_session DIR makes a Wine prefix in DIR/wine-prefix (once, a few
# seconds) and keeps one wineserver up until the calling script ends, since
# without it every Wine start launches the prefix's services anew, which
# costs seconds per program and holds the callers' output pipes until they end.
wineserver=/usr/lib/wine/wineserver
wine=/usr/lib/wine/wine64

wine_session() {
  local dir=$1 start
  export WINEPREFIX=$dir/wine-prefix
  export WINEARCH=win64
  export WINEDEBUG=-all
  # No .NET or browser engine is wanted: wineboot would otherwise offer to install them.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    start=$SECONDS
    rm -rf "$WINEPREFIX"
    # It complains about syswow64's rundll32: there is no 32-bit Wine here, and none is needed.
    wineboot -i </dev/null >"$dir/wineboot.log" 2>&1
    echo "-- Wine prefix made in $((SECONDS - start)) s"
  fi
  # Any server of this prefix ends first (the one that made it, or one left by
  # an earlier run); then one starts that outlives every program.
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w
  "$wineserver" -p 600 </dev/null >/dev/null 2>&1
  trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
  "$wine" wineboot </dev/null >/dev/null 2>&1
}
