#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# Installs what the build and the tests need, from Debian's archive.
# Extra package lists live in scripts/packages.d/*.txt (one package a line);
# packages named as arguments are installed as well. One line per step: the
# package manager's own output goes to a log (SGI_SETUP_LOG, by default
# build/setup.log), which is shown when a step fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
log=${SGI_SETUP_LOG:-$(cd "$here/.." && pwd)/build/setup.log}
pkgs=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libpng-dev
      clang libclang-rt-14-dev python3 "$@")
for f in "$here"/packages.d/*.txt; do
  [ -e "$f" ] || continue
  while read -r p; do [ -n "$p" ] && [ "${p#\#}" = "$p" ] && pkgs+=("$p"); done < "$f"
done
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#pkgs[@]} packages are installed"
  exit 0
fi

mkdir -p "$(dirname "$log")"
: >"$log"
sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "setup: ${#missing[@]} of ${#pkgs[@]} packages to install: ${missing[*]}"
if $sudo apt-get update >>"$log" 2>&1; then
  echo "setup: package lists updated"
else
  echo "setup: the package lists could not be updated; going on with those at hand (log: $log)"
fi
if $sudo apt-get install -y "${missing[@]}" >>"$log" 2>&1; then
  echo "setup: installed (log: $log)"
else
  echo "setup: apt-get install failed; the end of its log ($log):" >&2
  tail -n 40 "$log" >&2
  exit 1
fi
