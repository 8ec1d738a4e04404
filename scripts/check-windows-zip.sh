#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# check-windows-zip.sh BUILD_DIR [LINUX_SGITOOL]: the Windows zip that
# scripts/build-windows.sh made, as a user gets it. Extracts it into a fresh
# folder and checks what it holds; builds packaging/consumer with mingw
# against the extracted tree alone and runs it under Wine on a file that the
# extracted sgitool.exe made; then runs the Windows tool checks on the
# extracted sgitool.exe: the standard-stream suite (with a module named
# through SGITOOL_MODULE by a non-ASCII path) and, given the Linux tool, the
# parity suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [LINUX_SGITOOL]" >&2; exit 2; }
build=$(cd "$1" && pwd)
linux_tool=${2:-}
fail() { echo "check-windows-zip: $*" >&2; exit 1; }
zip=$(ls "$build"/package/*.zip 2>/dev/null | head -n 1)
[ -n "$zip" ] || fail "no zip in $build/package (scripts/build-windows.sh makes it)"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/sgi-windows-zip.XXXXXX")
. "$root/scripts/wine-session.sh"
wine_session "$build"
trap '"$wineserver" -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT

echo "-- $(basename "$zip") extracted into a fresh folder"
(cd "$scratch" && cmake -E tar xf "$zip")
tree=$scratch/$(basename "$zip" .zip)
[ -d "$tree" ] || fail "the zip has no top folder $(basename "$tree")"
(cd "$tree" && find . -type f | sort | sed 's|^\./|   |')
for f in bin/sgitool.exe bin/sgi_filter.dll bin/sgi_kernel.dll lib/libsgi_kernel.dll.a \
         include/sgi_filter/flt_entry_points.h include/sgi_filter/kernel_services.h \
         include/sgi_filter/sgi_format.h README.md LICENSE.txt \
         licenses/gcc-runtime.txt licenses/winpthreads.txt licenses/libpng.txt licenses/zlib.txt; do
  [ -s "$tree/$f" ] || fail "the zip lacks $f"
done
grep -q "MIT License" "$tree/LICENSE.txt" || fail "LICENSE.txt is not the MIT licence"
grep -q "GCC RUNTIME LIBRARY EXCEPTION" "$tree/licenses/gcc-runtime.txt" ||
  fail "licenses/gcc-runtime.txt lacks the runtime library exception"
grep -qi "winpthreads" "$tree/licenses/winpthreads.txt" || fail "licenses/winpthreads.txt names no winpthreads"
grep -qi "libpng" "$tree/licenses/libpng.txt" || fail "licenses/libpng.txt names no libpng"
grep -qi "zlib" "$tree/licenses/zlib.txt" || fail "licenses/zlib.txt names no zlib"
# The filter DLL is loaded by ordinal and ships no import library.
[ ! -e "$tree/lib/libsgi_filter.dll.a" ] || fail "the zip has an import library for the filter DLL"

winpath() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
tool=$tree/bin/sgitool.exe
# Programs run from the scratch folder, with the extracted bin/ first on the DLL search path.
export WINEPATH=$(winpath "$tree/bin")
cd "$scratch"
"$wine" "$tool" sample --size 67x23 --channels 4 sample.sgi </dev/null
"$wine" "$tool" convert sample.sgi sample.pam </dev/null
expected=$(python3 - sample.pam <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
end = data.index(b'ENDHDR\n') + 7
fields = dict(l.split(None, 1) for l in data[:end].decode().splitlines()[1:-1])
w, h, d = int(fields['WIDTH']), int(fields['HEIGHT']), int(fields['DEPTH'])
print(w, h, 8 * d, h, sum(data[end:]))
PY
)

echo "-- packaging/consumer built with mingw against the extracted tree"
cmake -S "$root/packaging/consumer" -B "$scratch/consumer" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DSGI_FILTER_ROOT="$tree" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
got=$("$wine" "$scratch/consumer/sgi_consumer.exe" sample.sgi </dev/null | tr -d '\r')
[ "$got" = "$expected" ] || fail "the consumer saw '$got', expected '$expected'"
echo "   sgi_consumer.exe: $got"

echo "-- the Windows tool checks on the extracted sgitool.exe"
# Each is run once more on a failure, as scripts/test-windows.sh does: a
# Wine program now and then fails to start at all.
SGITOOL_UNDER_TEST=$(winpath "$tool") ctest --test-dir "$build" -R '^StandardStreams\.' \
  --output-on-failure --timeout 300 --repeat until-pass:2 --no-tests=error </dev/null
if [ -n "$linux_tool" ]; then
  parity() {
    SGI_WINDOWS_TOOL=$tool SGI_LINUX_TOOL=$linux_tool SGI_REQUIRE_LINUX_TOOL=1 \
      python3 "$root/tests/windows/test_tool_parity.py" </dev/null
  }
  parity || { echo "   the parity suite failed; once more"; parity; }
else
  echo "   parity suite not run: no Linux sgitool named"
fi
echo "windows zip: works from a fresh folder"
