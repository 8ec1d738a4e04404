# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# The Python package installed as the README says (a venv over Debian's
# packages, pip with no build isolation and no index), and its pytest suite
# run against that install from outside the source tree, with the release
# build's sgitool to compare with. 10-build-and-test.sh leaves the suite
# (label python) to this step.
set -euo pipefail
root=$(pwd)
b=$SGI_CI_BUILD_ROOT/python
rm -rf "$b/venv"
mkdir -p "$b"
/usr/bin/python3 -m venv --system-site-packages "$b/venv"
start=$(date +%s)
"$b/venv/bin/pip" install --quiet --no-build-isolation --no-index "$root/python"
echo "-- pip install: $(( $(date +%s) - start )) s"
cd "$b"
SGI_TOOL=$SGI_CI_BUILD_ROOT/release/bin/sgitool \
  "$b/venv/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests"
