# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# Sourced by the scale-out engine tests: the inputs both convert, the local
# batch their outputs must equal, the README's recipes, and the daemons'
# lifetimes (started in the background, each stopped by its own PID).

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

daemon_pids=()
# start_daemon LOG COMMAND...: runs COMMAND in the background, its output to LOG.
start_daemon() {
  local log=$1; shift
  "$@" >"$log" 2>&1 </dev/null &
  daemon_pids+=($!)
}
# Each daemon gets SIGTERM, then up to 10 s to end, then SIGKILL.
stop_daemons() {
  local pid i
  for pid in "${daemon_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${daemon_pids[@]}"; do
    for i in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  daemon_pids=()
}

# wait_for SECONDS WHAT COMMAND...: polls COMMAND until it succeeds.
wait_for() {
  local seconds=$1 what=$2 i; shift 2
  for i in $(seq $((seconds * 5))); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  fail "$what not ready after $seconds s"
}

# A port that nothing listens on now, on the loopback address.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# make_inputs TOOL DIR: 24 images of three formats, 2 of them broken.
make_inputs() {
  local tool=$1 dir=$2 i
  mkdir -p "$dir"
  for i in $(seq 1 8); do
    "$tool" sample --size $((16 + i))x9 "$dir/photo$i.rgb"
    "$tool" sample --size 12x$((4 + i)) --pattern graphic --channels 4 "$dir/graphic$i.png"
    "$tool" sample --size 7x$i --channels 1 --to pgm "$dir/grey$i.pgm"
  done
  printf 'no image here' >"$dir/grey3.pgm"
  head -c 700 "$dir/photo4.rgb" >"$dir/photo4.cut" && mv "$dir/photo4.cut" "$dir/photo4.rgb"
}
engine_good=22
engine_broken=2

# same_outputs EXPECTED GOT: the same file names with the same bytes.
same_outputs() {
  local expected=$1 got=$2
  [ "$(cd "$expected" && ls | wc -l)" -eq "$engine_good" ] || fail "the local batch made $(ls "$expected" | wc -l) files"
  diff <(cd "$expected" && ls) <(cd "$got" && ls) || fail "$got holds other names than the local batch"
  local f
  for f in "$expected"/*; do
    cmp "$f" "$got/${f##*/}" || fail "$got/${f##*/} differs from the local batch's"
  done
}

# json_statuses FILE...: "converted=N failed=M" from the JSON lines of the runs.
json_statuses() {
  python3 - "$@" <<'PY'
import collections, json, sys
status = collections.Counter(json.loads(l)["status"] for f in sys.argv[1:] for l in open(f))
print(f"converted={status['converted']} failed={status['failed']}")
PY
}

# readme_block README FIRST_LINE: the fenced sh block of README whose first
# line is FIRST_LINE, without the fences.
readme_block() {
  python3 - "$1" "$2" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
for block in re.findall(r"^```sh\n(.*?)^```", text, re.S | re.M):
    if block.splitlines()[0] == sys.argv[2]:
        sys.stdout.write(block)
        sys.exit(0)
sys.exit(f"no block starting with {sys.argv[2]!r} in {sys.argv[1]}")
PY
}
