#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's archive.
# Extra package lists live in scripts/packages.d/*.txt (one package a line);
# packages named as arguments are installed as well.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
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
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq || true
  $sudo apt-get install -y -qq "${missing[@]}"
fi
