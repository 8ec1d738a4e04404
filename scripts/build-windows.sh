#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# build-windows.sh BUILD_DIR [cmake options...]: cross-builds the filter
# module, the kernel and sgitool.exe for Windows x64 with mingw-w64, and the
# tests that run under Wine (scripts/test-windows.sh runs them). Leaves
# sgitool.exe, sgi_filter.dll and sgi_kernel.dll side by side in BUILD_DIR/bin,
# and the zip of the Windows install (packaging/windows) in BUILD_DIR/package.
#
# Installs what it needs from Debian's archive first (the cross compiler,
# zlib for mingw, Wine: about 1.1 GB, which is why scripts/setup.sh does not
# install them for every build). libpng has no mingw package: it is built from
# Debian's source package, and GoogleTest from the sources that Debian's
# googletest package installs; both go into BUILD_DIR/deps, which later runs
# reuse as long as their versions and the toolchain file are the same.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [cmake options...]" >&2; exit 2; }
mkdir -p "$1"
dir=$(cd "$1" && pwd)
shift

"$root"/scripts/setup.sh g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine dpkg-dev googletest

toolchain=$root/cmake/mingw-w64-x86_64.cmake
deps=$dir/deps
work=$dir/deps-build
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

# What the cached prefix was built from: when any of it changes, it is rebuilt.
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
compiler_version=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)
stamp="googletest $gtest_version; g++ $compiler_version; toolchain $(sha256sum "$toolchain" | cut -c1-16)"

# libpng's source, through a private apt state that lists only the archive's
# main suite: the system's own sources stay as they are.
fetch_libpng_source() {
  local s=$work/apt uri
  uri=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  [ -n "$uri" ] || uri=http://deb.debian.org/debian
  mkdir -p "$s/lists/partial" "$work/libpng-src"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri bookworm main" >"$s/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$s/sources.list" -o Dir::Etc::SourceParts=/nonexistent
              -o "Dir::State::Lists=$s/lists" -o Debug::NoDropPrivs=true -qq)
  apt-get "${opts[@]}" update
  (cd "$work/libpng-src" && rm -rf ./* && apt-get "${opts[@]}" source --download-only libpng1.6 2>/dev/null)
  local dsc
  dsc=$(ls "$work"/libpng-src/*.dsc)
  # apt checked the source against the archive's signed index; dpkg-source's
  # own check of the uploader's signature has no keyring here and only warns.
  (cd "$work/libpng-src" && dpkg-source -x "$dsc" src >"$work/dpkg-source.log" 2>&1) ||
    { cat "$work/dpkg-source.log" >&2; return 1; }
  echo "${dsc##*/}"
}

build_deps() {
  rm -rf "$deps" "$work"
  mkdir -p "$deps" "$work"
  local t0=$SECONDS png_dsc
  png_dsc=$(fetch_libpng_source)
  cmake -S "$work/libpng-src/src" -B "$work/libpng" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
    -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON >/dev/null
  cmake --build "$work/libpng" --parallel "$jobs" --target install >/dev/null
  cmake -S /usr/src/googletest -B "$work/googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_GMOCK=OFF >/dev/null
  cmake --build "$work/googletest" --parallel "$jobs" --target install >/dev/null
  rm -rf "$work"
  echo "$png_dsc; $stamp" >"$deps/.built-from"
  echo "-- dependencies built in $((SECONDS - t0)) s: $png_dsc, googletest $gtest_version"
}

if [ -f "$deps/.built-from" ] && [ "$(sed 's/^[^;]*; //' "$deps/.built-from")" = "$stamp" ]; then
  echo "-- dependencies cached: $(cat "$deps/.built-from")"
else
  build_deps
fi

cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DSGI_WINDOWS_DEPS="$deps" \
  -DCMAKE_BUILD_TYPE=Release -DSGI_WERROR=ON "$@" >/dev/null
cmake --build "$dir" --parallel "$jobs"
(cd "$dir" && cpack -G ZIP --config CPackConfig.cmake -B "$dir/package" >"$dir/cpack.log" 2>&1) ||
  { cat "$dir/cpack.log" >&2; exit 1; }
echo "-- $(ls "$dir"/package/*.zip)"
