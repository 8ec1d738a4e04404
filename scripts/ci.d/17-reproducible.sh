# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# Two builds of the last commit, in other folders, with another umask, locale,
# time zone and file times, must give the same packages and binaries
# (scripts/check-reproducible.sh; diffoscope shows any difference).
set -euo pipefail
scripts/check-reproducible.sh "$SGI_CI_BUILD_ROOT/reproducible"
