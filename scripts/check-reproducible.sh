#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# check-reproducible.sh [WORKDIR]: builds the last commit twice and wants the
# same bytes. The two builds differ in all that must not matter: the source
# and build folders' names and lengths, the umask, the locale and time zone,
# the files' times, and the time of the build. Each builds the libraries and
# the tool and makes the Debian packages; the packages and the binaries must
# be equal byte for byte (cmp). Where they differ, diffoscope shows why.
#
# The copies are clones, so this checks what is committed, as CI sees it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$(mktemp -d "${TMPDIR:-/tmp}/sgi-reproducible.XXXXXX")}
rm -rf "$work"
mkdir -p "$work"
fail() { echo "check-reproducible: $*" >&2; exit 1; }

one_build() {  # one_build SOURCE BUILD: configure, build, package
  local src=$1 build=$2
  "$src/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSGI_BUILD_TESTS=OFF
  (cd "$build" && cpack -G DEB --config CPackConfig.cmake -B "$build/packages" >"$build/cpack.log" 2>&1) ||
    { cat "$build/cpack.log"; fail "cpack failed in $build"; }
}

a_src=$work/a
a_build=$work/a/b
b_src=$work/the-second-copy-of-the-source-in-a-longer-folder
b_build=$work/another/build-folder-of-a-quite-different-length
git clone -q --no-hardlinks "$root" "$a_src"
# The second checkout under umask 077 too: no file's mode in the source may
# reach a package.
(umask 077; git clone -q --no-hardlinks "$root" "$b_src")
# The second copy's files a day older: no file's time may reach a package.
find "$b_src" -path "$b_src/.git" -prune -o -exec touch -h -d '-1 day' {} +
echo "-- first build: $a_build"
(umask 022; export LC_ALL=C TZ=UTC; one_build "$a_src" "$a_build") >"$work/a.log" 2>&1 ||
  { tail -n 40 "$work/a.log"; fail "the first build failed"; }
echo "-- second build: $b_build"
(umask 077; export LC_ALL=C.UTF-8 LANG=C.UTF-8 TZ=Pacific/Kiritimati; one_build "$b_src" "$b_build") \
  >"$work/b.log" 2>&1 || { tail -n 40 "$work/b.log"; fail "the second build failed"; }

# The packages by name, and the binaries they are made of as built (with
# their debug information, where build paths would show first).
compared=()
for deb in "$a_build"/packages/*.deb; do compared+=("packages/${deb##*/}"); done
[ ${#compared[@]} -gt 0 ] || fail "no package was made"
compared+=(bin/sgitool lib/libsgi_filter.so.1.0.0 lib/libsgi_kernel.so.1.0.0)
# The gdk-pixbuf loader, where the build made one.
[ -e "$a_build/lib/gdk-pixbuf-loaders/libpixbufloader-sgi.so" ] &&
  compared+=(lib/gdk-pixbuf-loaders/libpixbufloader-sgi.so)
# The Python package's extension, where the build made one.
for f in "$a_build"/python/sgiimage/_native*.so; do
  [ -e "$f" ] && compared+=("python/sgiimage/${f##*/}")
done
diff <(cd "$a_build/packages" && ls ./*.deb) <(cd "$b_build/packages" && ls ./*.deb) ||
  fail "the builds made packages of other names"
differ=()
for f in "${compared[@]}"; do
  if cmp -s "$a_build/$f" "$b_build/$f"; then
    echo "   same: $f ($(stat -c %s "$a_build/$f") bytes)"
  else
    echo "   DIFFERENT: $f"
    differ+=("$f")
  fi
done
if [ ${#differ[@]} -gt 0 ]; then
  for f in "${differ[@]}"; do
    echo "-- why $f differs"
    if command -v diffoscope >/dev/null; then
      timeout 300 diffoscope --text - "$a_build/$f" "$b_build/$f" 2>&1 | head -n 200 || true
    else
      cmp -l "$a_build/$f" "$b_build/$f" | head -n 20 || true
      echo "   (diffoscope is not installed: scripts/packages.d/packaging.txt lists it)"
    fi
  done
  fail "${#differ[@]} of ${#compared[@]} files differ between the two builds (kept in $work)"
fi
# Neither build's folders are named in any of the files.
for f in "${compared[@]}"; do
  for d in "$a_src" "$b_src" "$a_build" "$b_build"; do
    if grep -q -a -F "$d" "$b_build/$f"; then fail "$f names $d"; fi
    if [ "${f%.deb}" != "$f" ] && dpkg-deb --fsys-tarfile "$b_build/$f" | grep -q -a -F "$d"; then
      fail "$f holds a file that names $d"
    fi
  done
done
echo "reproducible: ${#compared[@]} files equal between the two builds"
rm -rf "$work"
