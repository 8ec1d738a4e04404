#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# spdx-headers.sh [ROOT]: puts the licence's two SPDX lines at the top of
# every source, build and script file that git knows in ROOT (default: this
# tree), in the file's own comment syntax and after a shebang line where
# there is one. Files that already carry a licence identifier line are
# left as they are, so a second run changes nothing. What cannot carry a
# comment (images, fuzz seeds, the changelog, Markdown) is declared in
# .reuse/dep5 instead; `reuse lint` checks that every file is covered.
set -euo pipefail
# Read whole before it runs: the script is among the files it changes.
{
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root"
git ls-files -z | python3 -c '
import os, re, sys

# Spelt in two pieces, so that this file carries no tag until it is given one.
TAG = "SPDX-" "License-Identifier:"
LICENCE = TAG + " MIT"
HOLDER = "SPDX-" "FileCopyrightText: the SGI filter authors"

HASH = ("# ", "")
SLASHES = ("// ", "")
BLOCK = ("/* ", " */")
SEMICOLON = ("; ", "")
ROFF = (".\\\" ", "")
XML = ("<!-- ", " -->")

# (pattern on the path, comment syntax); the first that matches wins.
STYLES = [
    (r"(^|/)CMakeLists\.txt$", HASH),
    (r"\.(cpp|cc|c|h|hpp)$", SLASHES),
    (r"\.(sh|bash|py|pyi|cmake|toml|cfg|ini|yml|yaml)$", HASH),
    (r"\.(cmake|pc)\.in$", HASH),
    (r"^scripts/packages\.d/[^/]*\.txt$", HASH),
    (r"(^|/)(MANIFEST\.in|requirements[^/]*\.txt)$", HASH),
    (r"(^|/)\.gitignore$", HASH),
    (r"^\.ci/run$", HASH),
    (r"^packaging/triggers$", HASH),
    (r"\.(thumbnailer|desktop)$", HASH),
    (r"\.xml$", XML),
    (r"\.map$", BLOCK),
    (r"\.def$", SEMICOLON),
    (r"\.[1-8]$", ROFF),
]

def style(path):
    for pattern, syntax in STYLES:
        if re.search(pattern, path):
            return syntax
    return None

changed = 0
for path in sys.stdin.read().split("\0"):
    if not path or not os.path.isfile(path) or os.path.islink(path):
        continue
    syntax = style(path)
    if syntax is None:
        continue
    with open(path, "rb") as f:
        data = f.read()
    if TAG.encode() in data:
        continue
    start, end = syntax
    header = "".join(f"{start}{line}{end}\n" for line in (LICENCE, HOLDER)).encode()
    # After a shebang, or an XML declaration, which must come first.
    if data.startswith(b"#!") or data.startswith(b"<?xml"):
        cut = data.find(b"\n") + 1 or len(data)
        data = data[:cut] + header + data[cut:]
    else:
        data = header + data
    with open(path, "wb") as f:
        f.write(data)
    changed += 1
print(f"spdx-headers: {changed} files given the SPDX lines")
'
exit
}
