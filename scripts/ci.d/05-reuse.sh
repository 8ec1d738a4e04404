# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# Every file says its licence and copyright: an SPDX header
# (scripts/spdx-headers.sh adds them) or the declaration in .reuse/dep5.
set -euo pipefail
reuse lint
