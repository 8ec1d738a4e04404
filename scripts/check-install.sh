#!/usr/bin/env bash
# check-install.sh BUILD_DIR: what a user and a host author get from a built
# tree. Installs it into a scratch prefix and lists it; builds a consumer
# project against that prefix twice, through find_package(sgi_filter) and
# through pkg-config, and runs it on a file the installed tool made; makes the
# Debian package, checks its metadata, extracts it with dpkg-deb -x into a
# scratch root and runs the tool from there; lintian must find no error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

echo "-- cmake --install into a scratch prefix"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$prefix" && find . -mindepth 1 | sort | sed 's|^\./|   |')
for f in bin/sgitool lib/libsgi_filter.so.1 lib/libsgi_kernel.so.1 lib/libsgi_kernel.so \
         include/sgi_filter/flt_entry_points.h lib/pkgconfig/sgi-filter.pc \
         lib/cmake/sgi_filter/sgi_filterConfig.cmake share/man/man1/sgitool.1.gz \
         share/bash-completion/completions/sgitool share/doc/sgitool/copyright; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
for lib in libsgi_filter.so.1 libsgi_kernel.so.1; do
  readelf -d "$prefix/lib/$lib" | grep -q "Library soname: \[$lib\]" || fail "$lib: no SONAME $lib"
done

echo "-- consumers built against the prefix alone"
tool=$prefix/bin/sgitool
"$tool" sample --size 67x23 --channels 4 "$scratch/sample.sgi"
"$tool" convert "$scratch/sample.sgi" "$scratch/sample.pam"
# Width, height, bits per pixel, rows delivered and the sum of every sample,
# from the PAM that the tool wrote: what the consumer must see.
expected=$(python3 - "$scratch/sample.pam" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
end = data.index(b'ENDHDR\n') + 7
fields = dict(l.split(None, 1) for l in data[:end].decode().splitlines()[1:-1])
w, h, d = int(fields['WIDTH']), int(fields['HEIGHT']), int(fields['DEPTH'])
print(w, h, 8 * d, h, sum(data[end:]))
PY
)
cmake -S "$root/packaging/consumer" -B "$scratch/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
got=$("$scratch/consumer/sgi_consumer" "$scratch/sample.sgi")
[ "$got" = "$expected" ] || fail "find_package consumer saw '$got', expected '$expected'"
echo "   find_package(sgi_filter): $got"
pc="env PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config"
# shellcheck disable=SC2046
g++ -std=c++20 -o "$scratch/pc_consumer" "$root/packaging/consumer/consumer.cpp" \
  "$root/packaging/consumer/module_entries_posix.cpp" \
  -DSGI_FILTER_MODULE="\"$($pc --variable=module sgi-filter)\"" \
  $($pc --cflags --libs sgi-filter) -ldl -Wl,-rpath,"$($pc --variable=libdir sgi-filter)"
got=$("$scratch/pc_consumer" "$scratch/sample.sgi")
[ "$got" = "$expected" ] || fail "pkg-config consumer saw '$got', expected '$expected'"
echo "   pkg-config sgi-filter:    $got"

echo "-- cpack -G DEB"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
deb=$(ls "$scratch"/package/*.deb)
echo "   $(basename "$deb")"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = sgitool ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$("$tool" --version | cut -d' ' -f2)" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
for dep in libc6 libpng16-16 libstdc++6; do
  field Depends | grep -q "$dep" || fail "Depends lacks $dep: $(field Depends)"
done
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "no Maintainer or Description"
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -q triggers || fail "no ldconfig trigger"

debroot=$scratch/debroot
dpkg-deb -x "$deb" "$debroot"
"$debroot/usr/bin/sgitool" --version
"$debroot/usr/bin/sgitool" convert "$scratch/sample.pam" "$scratch/from-deb.sgi"
"$debroot/usr/bin/sgitool" info "$scratch/from-deb.sgi"
cmp -s "$scratch/sample.sgi" "$scratch/from-deb.sgi" || fail "the packaged tool wrote other bytes"
if command -v lintian >/dev/null; then
  echo "-- lintian"
  lintian --fail-on error "$deb" 2>/dev/null || fail "lintian found errors in $(basename "$deb")"
else
  echo "-- lintian not installed: package not linted"
fi
