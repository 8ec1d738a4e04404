#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# check-install.sh BUILD_DIR: what a user and a host author get from a built
# tree. Installs it into a scratch prefix and lists it; builds a consumer
# project against that prefix twice, through find_package(sgi_filter) and
# through pkg-config, and runs it on a file the installed tool made. Then
# makes the Debian packages (one a component: the two runtime libraries, the
# development files, the tool), checks their metadata and contents, extracts
# them with dpkg-deb -x into a scratch root, never into this system: first
# the libraries and the development files alone, against which the consumer
# is built and run again (the libraries work without sgitool), then the tool,
# which is run from there, and the gdk-pixbuf loader where the build made one,
# which gdk-pixbuf must load an image through (check-pixbuf-install.sh), and
# the Python package, which must read one, in the prefix and in the root. lintian must find no error and no warning.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

# The library folder the build installs into: Debian's multiarch folder.
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
[ "$libdir" = "lib/$multiarch" ] || fail "CMAKE_INSTALL_LIBDIR is $libdir, not lib/$multiarch"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$version" ] || fail "no CPACK_PACKAGE_VERSION in $build/CPackConfig.cmake"

echo "-- cmake --install into a scratch prefix"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$prefix" && find . -mindepth 1 | sort | sed 's|^\./|   |')
for f in bin/sgitool "$libdir"/libsgi_filter.so.1 "$libdir"/libsgi_kernel.so.1 "$libdir"/libsgi_kernel.so \
         include/sgi_filter/flt_entry_points.h "$libdir"/pkgconfig/sgi-filter.pc \
         "$libdir"/cmake/sgi_filter/sgi_filterConfig.cmake share/man/man1/sgitool.1.gz \
         share/bash-completion/completions/sgitool; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
for p in libsgi-kernel1 libsgi-filter1 libsgi-filter-dev sgitool; do
  [ -e "$prefix/share/doc/$p/copyright" ] && [ -e "$prefix/share/doc/$p/changelog.gz" ] ||
    fail "not installed: share/doc/$p/copyright and changelog.gz"
done
for lib in libsgi_filter.so.1 libsgi_kernel.so.1; do
  readelf -d "$prefix/$libdir/$lib" | grep -q "Library soname: \[$lib\]" || fail "$lib: no SONAME $lib"
done

# consumers ROOT NAME: builds packaging/consumer against the prefix ROOT through
# find_package and through pkg-config, and runs both on the sample.
consumers() {
  local at=$1 name=$2 got pc
  cmake -S "$root/packaging/consumer" -B "$scratch/consumer-$name" -G Ninja -DCMAKE_PREFIX_PATH="$at" >/dev/null
  cmake --build "$scratch/consumer-$name" >/dev/null
  got=$("$scratch/consumer-$name/sgi_consumer" "$scratch/sample.sgi")
  [ "$got" = "$expected" ] || fail "$name: the find_package consumer saw '$got', expected '$expected'"
  echo "   find_package(sgi_filter): $got"
  pc="env PKG_CONFIG_PATH=$at/$libdir/pkgconfig pkg-config"
  [ "$(realpath -m "$($pc --variable=module sgi-filter)")" = "$(realpath -m "$at/$libdir/libsgi_filter.so.1")" ] ||
    fail "$name: pkg-config's module is $($pc --variable=module sgi-filter)"
  # shellcheck disable=SC2046
  g++ -std=c++20 -o "$scratch/pc-consumer-$name" "$root/packaging/consumer/consumer.cpp" \
    "$root/packaging/consumer/module_entries_posix.cpp" \
    -DSGI_FILTER_MODULE="\"$($pc --variable=module sgi-filter)\"" \
    $($pc --cflags --libs sgi-filter) -ldl -Wl,-rpath,"$($pc --variable=libdir sgi-filter)"
  got=$("$scratch/pc-consumer-$name" "$scratch/sample.sgi")
  [ "$got" = "$expected" ] || fail "$name: the pkg-config consumer saw '$got', expected '$expected'"
  echo "   pkg-config sgi-filter:    $got"
}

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
consumers "$prefix" prefix

# The gdk-pixbuf loader, where the build made one (pixbuf/).
pixbuf_moduledir=$(sed -n 's/^SGI_PIXBUF_MODULEDIR:STRING=//p' "$build/CMakeCache.txt")
packages=(libsgi-kernel1 libsgi-filter1 libsgi-filter-dev sgitool)
if [ -n "$pixbuf_moduledir" ]; then
  packages+=(sgi-pixbuf-loader)
  [ -e "$prefix/share/doc/sgi-pixbuf-loader/copyright" ] || fail "not installed: share/doc/sgi-pixbuf-loader/copyright"
  echo "-- the gdk-pixbuf loader in the prefix"
  "$root/scripts/check-pixbuf-install.sh" "$prefix" "$pixbuf_moduledir" "$scratch/sample.sgi"
fi

# The Python package, where the build made one (python/): Debian's python3
# imports it from its installed folder and reads the sample as the
# consumer does.
python_dir=$(sed -n 's/^SGIIMAGE_INSTALL_DIR:STRING=//p' "$build/CMakeCache.txt")
# python_reads ROOT: the package under ROOT reads the sample.
python_reads() {
  local got
  got=$(cd "$scratch" && PYTHONPATH=$1/${python_dir%/sgiimage} /usr/bin/python3 - "$scratch/sample.sgi" <<'PY'
import sys
import sgiimage
image = sgiimage.read(sys.argv[1])
height, width = image.shape[:2]
channels = image.shape[2] if image.ndim == 3 else 1
assert sgiimage.__file__.startswith(sys.path[1]), sgiimage.__file__
print(width, height, 8 * channels, height, int(image.sum()))
PY
)
  [ "$got" = "$expected" ] || fail "sgiimage under $1 read '$got', expected '$expected'"
  echo "   sgiimage.read: $got"
}
if [ -n "$python_dir" ]; then
  packages+=(python3-sgiimage)
  [ -e "$prefix/share/doc/python3-sgiimage/copyright" ] || fail "not installed: share/doc/python3-sgiimage/copyright"
  echo "-- the Python package in the prefix"
  python_reads "$prefix"
fi

echo "-- cpack -G DEB"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
deb() { echo "$scratch/package/${1}_${version}_$arch.deb"; }
for p in "${packages[@]}"; do
  [ -f "$(deb $p)" ] || fail "no package $p: $(ls "$scratch/package")"
done
ls "$scratch"/package/*.deb | sed 's|.*/|   |'

field() { dpkg-deb -f "$(deb "$1")" "$2"; }
contents() { dpkg-deb -c "$(deb "$1")" | awk '{ print $6 }' | sed 's|^\./|/|'; }
control() { dpkg-deb --ctrl-tarfile "$(deb "$1")" | tar -t | sed 's|^\./||' | grep .; }
# depends PACKAGE DEPENDENCY...: each dependency (a name, or "name (= version)") is declared.
depends() {
  local p=$1 d all; shift
  all=$(field "$p" Depends | tr ',' '\n' | sed 's/^ *//')
  for d in "$@"; do
    if [ "${d#* }" = "$d" ]; then
      echo "$all" | grep -q "^$d\( \|$\)" || fail "$p: Depends lacks $d: $(field "$p" Depends)"
    else
      echo "$all" | grep -qxF "$d" || fail "$p: Depends lacks $d: $(field "$p" Depends)"
    fi
  done
}
for p in "${packages[@]}"; do
  [ "$(field $p Package)" = "$p" ] || fail "$p: Package is $(field $p Package)"
  [ "$(field $p Version)" = "$version" ] || fail "$p: Version is $(field $p Version)"
  [ "$(field $p Architecture)" = "$arch" ] || fail "$p: Architecture is $(field $p Architecture)"
  [ -n "$(field $p Maintainer)" ] && [ -n "$(field $p Description)" ] || fail "$p: no Maintainer or Description"
  contents $p | grep -qx "/usr/share/doc/$p/copyright" || fail "$p: no copyright file"
  contents $p | grep -qx "/usr/share/doc/$p/changelog.gz" || fail "$p: no changelog"
done
# Our own packages move together; the rest is dpkg-shlibdeps's.
depends libsgi-kernel1 libc6 libstdc++6
depends libsgi-filter1 libc6 "libsgi-kernel1 (= $version)"
depends libsgi-filter-dev "libsgi-kernel1 (= $version)" "libsgi-filter1 (= $version)"
depends sgitool libc6 libpng16-16 libstdc++6 "libsgi-kernel1 (= $version)" "libsgi-filter1 (= $version)"
if [ -n "$python_dir" ]; then
  depends python3-sgiimage python3 python3-numpy libstdc++6 "libsgi-kernel1 (= $version)" "libsgi-filter1 (= $version)"
  contents python3-sgiimage | grep -qxF "/usr/$python_dir/__init__.py" || fail "python3-sgiimage lacks __init__.py"
  contents python3-sgiimage | grep -q "^/usr/$python_dir/_native\..*\.so$" || fail "python3-sgiimage lacks the extension"
  # The library packages' module and kernel, not copies of them.
  if contents python3-sgiimage | grep 'libsgi_'; then fail "python3-sgiimage carries our libraries"; fi
fi
if [ -n "$pixbuf_moduledir" ]; then
  depends sgi-pixbuf-loader libc6 libgdk-pixbuf-2.0-0 "libsgi-kernel1 (= $version)" "libsgi-filter1 (= $version)"
fi
echo "   Depends: $(for p in "${packages[@]}"; do echo "$p: $(field $p Depends);"; done)"

# Which files go where: the runtime libraries by their SONAMEs, the link
# name and the files for host authors in -dev, the tool apart.
contents libsgi-kernel1 | grep -qx "/usr/$libdir/libsgi_kernel.so.1" || fail "libsgi-kernel1 lacks its library"
contents libsgi-filter1 | grep -qx "/usr/$libdir/libsgi_filter.so.1" || fail "libsgi-filter1 lacks the module"
for f in "/usr/$libdir/libsgi_kernel.so" /usr/include/sgi_filter/flt_entry_points.h \
         "/usr/$libdir/pkgconfig/sgi-filter.pc" "/usr/$libdir/cmake/sgi_filter/sgi_filterConfig.cmake"; do
  contents libsgi-filter-dev | grep -qxF "$f" || fail "libsgi-filter-dev lacks $f"
done
for f in /usr/bin/sgitool /usr/share/man/man1/sgitool.1.gz /usr/share/bash-completion/completions/sgitool; do
  contents sgitool | grep -qxF "$f" || fail "sgitool lacks $f"
done
for p in libsgi-kernel1 libsgi-filter1; do
  if contents $p | grep -E '\.so$|/include/|/bin/'; then fail "$p holds development files or programs"; fi
done
if [ -n "$pixbuf_moduledir" ]; then
  for f in "/usr/$pixbuf_moduledir/libpixbufloader-sgi.so" /usr/share/mime/packages/sgi-filter.xml \
           /usr/share/thumbnailers/sgi.thumbnailer; do
    contents sgi-pixbuf-loader | grep -qxF "$f" || fail "sgi-pixbuf-loader lacks $f"
  done
  # gdk-pixbuf's and the MIME database's own triggers see to their caches.
  if control sgi-pixbuf-loader | grep -E '^(postinst|postrm|preinst|prerm)$'; then
    fail "sgi-pixbuf-loader has maintainer scripts"
  fi
fi
# ldconfig through the trigger, with no maintainer script of cpack's.
for p in libsgi-kernel1 libsgi-filter1; do
  control $p | grep -qx triggers || fail "$p: no triggers file"
  dpkg-deb --info "$(deb $p)" triggers | grep -qx 'activate-noawait ldconfig' || fail "$p: no ldconfig trigger"
  if control $p | grep -E '^(postinst|postrm|preinst|prerm)$'; then fail "$p has maintainer scripts"; fi
  name=${p#libsgi-}
  dpkg-deb --info "$(deb $p)" shlibs | grep -qxF "libsgi_${name%1} 1 $p (>= $version)" ||
    fail "$p: shlibs is $(dpkg-deb --info "$(deb $p)" shlibs)"
done

echo "-- the libraries and -dev extracted into a scratch root, without sgitool"
debroot=$scratch/debroot
for p in libsgi-kernel1 libsgi-filter1 libsgi-filter-dev; do dpkg-deb -x "$(deb $p)" "$debroot"; done
[ ! -e "$debroot/usr/bin/sgitool" ] || fail "sgitool came with the libraries"
consumers "$debroot/usr" debroot

echo "-- sgitool extracted beside them and run from there"
dpkg-deb -x "$(deb sgitool)" "$debroot"
"$debroot/usr/bin/sgitool" --version
"$debroot/usr/bin/sgitool" convert "$scratch/sample.pam" "$scratch/from-deb.sgi"
"$debroot/usr/bin/sgitool" info "$scratch/from-deb.sgi"
cmp -s "$scratch/sample.sgi" "$scratch/from-deb.sgi" || fail "the packaged tool wrote other bytes"
if [ -n "$python_dir" ]; then
  echo "-- the Python package extracted beside them"
  dpkg-deb -x "$(deb python3-sgiimage)" "$debroot"
  python_reads "$debroot/usr"
fi
if [ -n "$pixbuf_moduledir" ]; then
  echo "-- the gdk-pixbuf loader extracted beside them"
  dpkg-deb -x "$(deb sgi-pixbuf-loader)" "$debroot"
  "$root/scripts/check-pixbuf-install.sh" "$debroot/usr" "$pixbuf_moduledir" "$scratch/sample.sgi"
fi

if command -v lintian >/dev/null; then
  echo "-- lintian"
  status=0
  lintian --fail-on error,warning "$scratch"/package/*.deb >"$scratch/lintian.log" 2>&1 || status=$?
  grep -v 'running with root privileges' "$scratch/lintian.log" || true
  [ "$status" -eq 0 ] || fail "lintian found errors or warnings"
  echo "   no error, no warning"
else
  echo "-- lintian not installed: packages not linted"
fi
