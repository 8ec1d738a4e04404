# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# The install tree, the consumers built against it and the Debian packages
# (scripts/check-install.sh), on the release build of 10-build-and-test.sh.
set -euo pipefail
scripts/check-install.sh "$SGI_CI_BUILD_ROOT/release"
