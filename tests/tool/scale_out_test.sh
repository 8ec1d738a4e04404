#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# The README's recipes for spreading a file list over many machines, run on
# this one: GNU parallel (--sshlogin ":" is this machine, as a list of hosts
# would name others), xargs -P, and the tasks of a scheduler's job array each
# taking every Nth name. Each run of sgitool converts its share of the same
# list into one folder; the checks are that the runs compose: every good file
# converted once, the broken ones failed in exactly one run each, the exit
# codes adding up as each runner counts them, and every JSON line parsing.
#
# usage: scale_out_test.sh SGITOOL WORKDIR   (exit 77: GNU parallel missing)
set -euo pipefail
tool=$1
work=$2
if ! command -v parallel >/dev/null; then
  echo "GNU parallel is not installed (scripts/packages.d)"
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/in"
cd "$work"

# 30 inputs of three formats, 2 of them broken.
for i in $(seq 1 10); do
  "$tool" sample --size $((16 + i))x9 in/photo$i.sgi
  "$tool" sample --size 12x$((4 + i)) --pattern graphic --channels 4 in/graphic$i.png
  "$tool" sample --size 7x$i --channels 1 --to pgm in/grey$i.pgm
done
printf 'no image here' > in/grey3.pgm
head -c 700 in/photo4.sgi > in/photo4.cut && mv in/photo4.cut in/photo4.sgi
find in -type f | sort > list
good=28
broken=2

check() {  # check NAME OUTDIR JSONL: the outputs and the JSON lines of one recipe
  local name=$1 out=$2 lines=$3
  local made
  made=$(find "$out" -type f | wc -l)
  [ "$made" -eq "$good" ] || { echo "$name: $made outputs, not $good" >&2; exit 1; }
  find "$out" -name '.sgitool-*' | grep -q . && { echo "$name: temporary files left" >&2; exit 1; }
  python3 - "$lines" "$good" "$broken" "$name" <<'PY'
import collections, json, sys
lines, good, broken, name = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
status = collections.Counter(json.loads(l)["status"] for l in open(lines))
want = {"converted": good, "failed": broken}
assert status == want, f"{name}: {dict(status)}, not {want}"
PY
  # Every output reads back.
  for f in "$out"/*; do "$tool" convert "$f" --to pam - >/dev/null; done
}

# GNU parallel, one file a run: its exit code is the number of runs that failed.
set +e
parallel --will-cite --sshlogin 2/: -n 1 "$tool" convert -q --to png -o out-parallel --json :::: list \
  > parallel.jsonl
status=$?
set -e
[ "$status" -eq "$broken" ] || { echo "parallel: exit $status, not $broken" >&2; exit 1; }
check parallel out-parallel parallel.jsonl

# xargs -P, eight names a run, NUL-separated: exit 123 when any run failed.
set +e
tr '\n' '\0' < list | xargs -0 -P 4 -n 8 "$tool" convert -q --to sgi -o out-xargs --json > xargs.jsonl
status=$?
set -e
[ "$status" -eq 123 ] || { echo "xargs: exit $status, not 123" >&2; exit 1; }
check xargs out-xargs xargs.jsonl

# A job array of 3 tasks (as SLURM_ARRAY_TASK_ID would number them), each
# taking every third name of the list through --files-from on standard input.
failed_tasks=0
: > array.jsonl
for task in 0 1 2; do
  set +e
  awk -v task=$task 'NR % 3 == task' list |
    "$tool" convert -q --to pam -o out-array --json --files-from - > "array-$task.jsonl"
  status=$?
  set -e
  [ "$status" -eq 0 ] || [ "$status" -eq 1 ] || { echo "task $task: exit $status" >&2; exit 1; }
  failed_tasks=$((failed_tasks + status))
  cat "array-$task.jsonl" >> array.jsonl
done
[ "$failed_tasks" -ge 1 ] && [ "$failed_tasks" -le "$broken" ] ||
  { echo "array: $failed_tasks tasks failed" >&2; exit 1; }
check array out-array array.jsonl
echo "scale-out recipes: parallel, xargs and a job array converted $good files each, $broken failed"
