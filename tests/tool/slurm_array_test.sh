#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: the SGI filter authors
# The README's Slurm job array, on a one-node cluster that this test starts
# and stops: munged with a key of its own, slurmctld and slurmd in the
# foreground with a configuration in a scratch folder (loopback only, free
# ports, no cgroups). The array converts a folder of images; its outputs must
# equal a local batch's, and sbatch --wait's exit code must be the worst
# task's.
#
# usage: slurm_array_test.sh SGITOOL README   (exit 77: a piece is missing)
set -euo pipefail
tool=$(realpath "$1")
readme=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/support/engine_common.sh"

munged=/usr/sbin/munged
slurmctld=/usr/sbin/slurmctld
slurmd=/usr/sbin/slurmd
for p in "$munged" "$slurmctld" "$slurmd"; do
  [ -x "$p" ] || skip "$p is not installed (scripts/packages.d/engines.txt)"
done
for p in munge sbatch sinfo; do
  command -v "$p" >/dev/null || skip "$p is not installed (scripts/packages.d/engines.txt)"
done
# slurmd starts each task as the user who submitted it.
[ "$(id -u)" -eq 0 ] || skip "slurmd must run as root to start jobs"

# munged wants every folder up to its socket searchable by all and its key
# readable by its user alone; the scratch folder is made so.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/sgi-slurm.XXXXXX")
chmod 755 "$scratch"
finish() {
  local status=$?
  # A job still running (a test that failed or timed out) is cancelled first,
  # so that no job step outlives the daemons.
  if [ -n "${SLURM_CONF:-}" ] && [ ${#daemon_pids[@]} -gt 1 ]; then
    timeout 10 scancel --user "$(id -un)" >/dev/null 2>&1 || true
    timeout 10 bash -c 'while [ -n "$(squeue -h -o %i 2>/dev/null)" ]; do sleep 0.5; done' || true
  fi
  stop_daemons
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    for log in "$scratch"/*.log; do [ -e "$log" ] && { echo "--- $log"; tail -n 30 "$log"; }; done
  fi
  rm -rf "$scratch"
  exit "$status"
}
trap finish EXIT
mkdir -m 755 "$scratch/munge"
head -c 1024 /dev/urandom >"$scratch/munge/munge.key"
chmod 400 "$scratch/munge/munge.key"
socket=$scratch/munge/munge.socket
start_daemon "$scratch/munged.log" "$munged" --foreground --key-file="$scratch/munge/munge.key" \
  --socket="$socket" --pid-file="$scratch/munge/munged.pid" --seed-file="$scratch/munge/seed" \
  --log-file="$scratch/munge/munged-file.log"
wait_for 10 munged bash -c "munge -S '$socket' -n | unmunge -S '$socket'"

user=$(id -un)
mkdir -p "$scratch/state" "$scratch/spool"
export SLURM_CONF=$scratch/slurm.conf
cat >"$SLURM_CONF" <<EOF
ClusterName=sgitest
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
SlurmctldLogFile=$scratch/slurmctld-file.log
SlurmdLogFile=$scratch/slurmd-file.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
ReturnToService=2
MailProg=/bin/true
PlugStackConfig=/dev/null
NodeName=sgitest-node NodeAddr=127.0.0.1 NodeHostname=sgitest-node CPUs=2 State=UNKNOWN
PartitionName=sgitest Nodes=sgitest-node Default=YES MaxTime=10 State=UP
EOF
start_daemon "$scratch/slurmctld.log" "$slurmctld" -D -i -f "$SLURM_CONF"
start_daemon "$scratch/slurmd.log" "$slurmd" -D -f "$SLURM_CONF" -N sgitest-node
wait_for 30 "the Slurm node" bash -c "sinfo -h -N -o '%t' | grep -Eq '^(idle|mix|alloc)'"

make_inputs "$tool" "$scratch/in"
find "$scratch/in" -type f | sort >"$scratch/list.txt"
set +e
"$tool" convert -q --to png -o "$scratch/local" --files-from "$scratch/list.txt" >/dev/null 2>&1
set -e

readme_block "$readme" '#!/bin/sh' >"$scratch/convert-array.sh"
grep -q SLURM_ARRAY_TASK_ID "$scratch/convert-array.sh" || fail "the README's block is not the array script"
mkdir "$scratch/jobs"
cd "$scratch/jobs"
set +e
PATH=$(dirname "$tool"):$PATH timeout 90 sbatch --wait --array=0-2 --time=2 -o 'task-%a.out' \
  "$scratch/convert-array.sh" "$scratch/list.txt" "$scratch/out" >"$scratch/sbatch.log" 2>&1
status=$?
set -e
cat "$scratch/sbatch.log"
# Both broken files fall to task 2 (the 11th and 20th names): the array
# fails with that task's exit code while tasks 0 and 1 succeed.
[ "$status" -eq 1 ] || fail "sbatch --wait exited $status, not 1"
same_outputs "$scratch/local" "$scratch/out"
got=$(json_statuses report-0.jsonl report-1.jsonl report-2.jsonl)
[ "$got" = "converted=$engine_good failed=$engine_broken" ] || fail "the tasks' JSON lines say $got"
echo "Slurm job array: 3 tasks converted $engine_good files as the local batch did, $engine_broken failed, sbatch exit 1"
