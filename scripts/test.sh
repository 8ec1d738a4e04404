#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# Sets up, builds and runs every test: each step in scripts/ci.d, in order.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
export SGI_CI_BUILD_ROOT=${SGI_CI_BUILD_ROOT:-$root/build-ci}
for step in scripts/ci.d/*.sh; do
  echo "== $(basename "$step")"
  start=$(date +%s)
  bash "$step"
  echo "== $(basename "$step") passed in $(( $(date +%s) - start )) s"
done
echo "all test steps passed"
