#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# libpng-source.sh DIR: unpacks the source of the libpng that Debian ships
# (its own patches applied) into DIR/src, unless it is there already, and
# prints that path. The source list is private to DIR, so the system's apt
# sources are left as they are. Fails when the archive cannot be reached.
set -euo pipefail
dir=$(mkdir -p "$1" && cd "$1" && pwd)
if [ ! -f "$dir/src/png.c" ]; then
  uri=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  [ -n "$uri" ] || uri=http://deb.debian.org/debian
  rm -rf "$dir/apt" "$dir/download" "$dir/src"
  mkdir -p "$dir/apt/lists/partial" "$dir/download"
  # bookworm main only: the security suite may list a source the archive no longer serves.
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri bookworm main" \
    >"$dir/apt/sources.list"
  opts=(-o "Dir::Etc::SourceList=$dir/apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
        -o "Dir::State::Lists=$dir/apt/lists" -o Debug::NoDropPrivs=true -qq)
  apt-get "${opts[@]}" update >&2
  (cd "$dir/download" && apt-get "${opts[@]}" source --download-only libpng1.6 >&2 2>/dev/null)
  # apt checked every file against the archive's signed index; dpkg-source
  # has no keyring of its own to check the .dsc's signature with.
  (cd "$dir/download" && dpkg-source --no-check -x ./*.dsc "$dir/src" >/dev/null)
  rm -rf "$dir/apt" "$dir/download"
fi
echo "$dir/src"
