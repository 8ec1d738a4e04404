#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# The README's GNU parallel recipe over ssh, to an sshd that this test starts
# on 127.0.0.1 and a free port with a host key, authorized keys and a client
# configuration of its own in a scratch folder (so no one's ~/.ssh is read or
# written). Loopback sees the same folders, as the recipe's shared folder
# does. The outputs must equal a local batch's, parallel's exit code must
# count the failed runs, and the ssh host must have run some of them.
#
# usage: ssh_parallel_test.sh SGITOOL   (exit 77: a piece is missing)
set -euo pipefail
tool=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/support/engine_common.sh"

sshd=/usr/sbin/sshd
[ -x "$sshd" ] || skip "$sshd is not installed (scripts/packages.d/engines.txt)"
for p in ssh ssh-keygen parallel; do
  command -v "$p" >/dev/null || skip "$p is not installed (scripts/packages.d/engines.txt)"
done
user=$(id -un)
# Without PAM, sshd refuses an account whose password is locked ("!"), keys or not.
if [ "$(id -u)" -eq 0 ] && [ -r /etc/shadow ]; then
  case $(awk -F: -v u="$user" '$1 == u { print $2 }' /etc/shadow) in
    '!'*) skip "the account $user is locked, and sshd without PAM refuses it" ;;
  esac
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/sgi-ssh.XXXXXX")
made_privsep=
finish() {
  local status=$?
  stop_daemons
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    for log in "$scratch"/*.log; do [ -e "$log" ] && { echo "--- $log"; tail -n 30 "$log"; }; done
  fi
  [ -n "$made_privsep" ] && rmdir /run/sshd 2>/dev/null
  rm -rf "$scratch"
  exit "$status"
}
trap finish EXIT
# sshd run by root wants its privilege separation folder, which the
# package's service would make; made here only for the test's run if absent.
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
  mkdir -m 755 /run/sshd
  made_privsep=1
fi

ssh-keygen -q -t ed25519 -N '' -C sgitest-host -f "$scratch/host_key"
ssh-keygen -q -t ed25519 -N '' -C sgitest-client -f "$scratch/client_key"
cp "$scratch/client_key.pub" "$scratch/authorized_keys"
port=$(free_port)
cat >"$scratch/sshd_config" <<EOF
ListenAddress 127.0.0.1:$port
HostKey $scratch/host_key
PidFile $scratch/sshd.pid
AuthorizedKeysFile $scratch/authorized_keys
AuthenticationMethods publickey
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
PermitRootLogin prohibit-password
AllowUsers $user
# The scratch folder is under a world-writable /tmp.
StrictModes no
LogLevel VERBOSE
EOF
echo "[127.0.0.1]:$port $(cat "$scratch/host_key.pub")" >"$scratch/known_hosts"
cat >"$scratch/ssh_config" <<EOF
Host sgitest-peer
  HostName 127.0.0.1
  Port $port
  User $user
  IdentityFile $scratch/client_key
  IdentitiesOnly yes
  UserKnownHostsFile $scratch/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 10
EOF
"$sshd" -t -f "$scratch/sshd_config" || fail "sshd refuses the test's configuration"
start_daemon "$scratch/sshd.log" "$sshd" -D -e -f "$scratch/sshd_config"
ssh_cmd="ssh -F $scratch/ssh_config"
wait_for 20 sshd $ssh_cmd sgitest-peer true

mkdir "$scratch/shared"
make_inputs "$tool" "$scratch/shared/shots"
set +e
"$tool" convert -q --to png -o "$scratch/local" "$scratch"/shared/shots/* >/dev/null 2>&1
set -e

# The recipe, with one slot on the ssh host and one on this machine, the
# tool named by its path (the remote shell's PATH is the login's), and
# parallel's own files (~/.parallel) kept in the scratch folder.
cd "$scratch"
set +e
find "$scratch/shared/shots" -name '*.*' | sort |
  HOME=$scratch timeout 90 parallel --will-cite --ssh "$ssh_cmd" --sshlogin 1/sgitest-peer,1/: -n 8 \
    "$tool" convert -q --to png -o "$scratch/shared/out" --json >report.jsonl 2>parallel.log
status=$?
set -e
cat parallel.log
# 24 names, 8 a run: the two broken files (in the 2nd and 3rd runs) make two runs fail.
[ "$status" -eq 2 ] || fail "parallel exited $status, not 2 (the runs that failed)"
same_outputs "$scratch/local" "$scratch/shared/out"
got=$(json_statuses report.jsonl)
[ "$got" = "converted=$engine_good failed=$engine_broken" ] || fail "the runs' JSON lines say $got"
sessions=$(grep -c 'Accepted publickey' "$scratch/sshd.log" || true)
# One session is the readiness probe; any more ran conversions.
[ "$sessions" -ge 2 ] || fail "no run went over ssh ($sessions sessions accepted)"
echo "GNU parallel over ssh: $engine_good files as the local batch converted them, 2 runs failed, $((sessions - 1)) ssh sessions"
