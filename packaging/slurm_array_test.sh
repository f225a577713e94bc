#!/bin/bash
# SPDX-License-Identifier: Apache-2.0
# radialwarp-array.sbatch on a real Slurm cluster of one machine: munge, slurmctld and slurmd are
# started as root with a configuration of their own in a fresh folder inside the build folder
# (absolute paths, free ports, a cluster name of its own, so that a second copy of the test can
# run beside it); a 48-frame sequence is submitted as 4 array tasks with sbatch --wait and each
# frame must be the file the single-process --frames run writes; then one task's plate is
# damaged on purpose and the scheduler (the task's state and exit code) and that task's log must
# name it, the other tasks succeeding. Every daemon started, and whatever they started, is
# stopped by its process id when the script ends, however it ends; every wait is bounded.
#   slurm_array_test.sh RADIALWARP_RENDER SBATCH_SCRIPT WORK_FOLDER
# Exits 77 (skipped) when not run as root.
set -euo pipefail

render=$1
script=$2
work=$3
if [ "$(id -u)" != 0 ]; then
  echo "slurm_array_test: skipped: slurmd runs jobs as root only here (run the test as root)"
  exit 77
fi
for tool in munged slurmctld slurmd sbatch scontrol sinfo python3 cmp; do
  command -v "$tool" >/dev/null || PATH=$PATH:/usr/sbin
  command -v "$tool" >/dev/null || { echo "slurm_array_test: $tool not found (Debian packages slurm-wlm and munge)"; exit 1; }
done

mkdir -p "$work"
root=$(mktemp -d "$(realpath "$work")/slurm-test.XXXXXX")
daemons=()

say() { echo "slurm_array_test: $*"; }
fail() {
  say "FAILED: $*"
  for log in "$root"/log/*.log "$root"/run/task-*.log; do
    [ -f "$log" ] || continue
    echo "--- $log (its last lines)"
    tail -n 25 "$log"
  done
  exit 1
}

# The processes below `pid`, children first, by their ids.
descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null || true); do
    descendants "$child"
    echo "$child"
  done
}

stop_daemons() {
  local status=$? pid victims=()
  # Every process this script started (the daemons, what slurmd still runs, a client waiting),
  # the daemons' children before them.
  victims=($(descendants $$))
  for pid in "${victims[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for _ in $(seq 100); do
    local alive=0
    for pid in "${victims[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  for pid in "${victims[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  for pid in "${daemons[@]}"; do wait "$pid" 2>/dev/null || true; done
  # Nothing may be left: no process started here, and none working in the test's folder.
  local left=""
  for pid in "${victims[@]}"; do kill -0 "$pid" 2>/dev/null && left+=" $pid"; done
  left+=$(ps -eo pid=,args= | grep -F "$root" | grep -v grep | awk '{print " " $1}' || true)
  if [ -n "$left" ]; then
    say "FAILED: processes left running:$left"
    status=1
  fi
  if [ "$status" = 0 ]; then rm -rf "$root"; fi
  exit "$status"
}
trap stop_daemons EXIT
trap 'exit 130' INT TERM HUP

# Two free ports, from the system's ephemeral range; slurmctld and slurmd bind them next.
free_ports() {
  python3 -c '
import socket
socks = [socket.socket() for _ in range(2)]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in socks))
'
}

# Waits up to `seconds` for `command` to succeed.
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

host=$(hostname -s)
mkdir -p "$root"/{munge,log,spool,state,run,plates,out}
chmod 0700 "$root/munge"
export SLURM_CONF=$root/slurm.conf
dd if=/dev/urandom of="$root/munge/munge.key" bs=1024 count=1 status=none
chmod 0400 "$root/munge/munge.key"
# Each daemon under timeout(1) besides: should this script be killed outright (SIGKILL), none
# outlives the test by more than its bound. timeout passes a TERM on to the daemon.
bounded() { timeout --kill-after=10 1200 "$@"; }
bounded munged --foreground --force --key-file="$root/munge/munge.key" \
  --socket="$root/munge/munge.socket" --pid-file="$root/munge/munged.pid" \
  --seed-file="$root/munge/munged.seed" --log-file="$root/log/munged.log" \
  >"$root/log/munged.out.log" 2>&1 &
daemons+=($!)
wait_for 20 test -S "$root/munge/munge.socket" || fail "munged did not start"

memory=$(awk '/^MemTotal:/ {print int($2 / 1024 / 2)}' /proc/meminfo)
cpus=$(nproc)
started=0
for attempt in 1 2 3; do
  read -r ctld_port slurmd_port < <(free_ports)
  cat >"$SLURM_CONF" <<CONF
ClusterName=rw$(basename "$root" | tr -dc 'a-zA-Z0-9' | tr 'A-Z' 'a-z')
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$root/munge/munge.socket
SlurmUser=root
SlurmdUser=root
MpiDefault=none
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$root/log/jobcomp.txt
StateSaveLocation=$root/state
SlurmdSpoolDir=$root/spool
SlurmctldPidFile=$root/run/slurmctld.pid
SlurmdPidFile=$root/run/slurmd.pid
SlurmctldLogFile=$root/log/slurmctld.log
SlurmdLogFile=$root/log/slurmd.log
PlugStackConfig=$root/plugstack.conf
ReturnToService=2
MinJobAge=600
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
  : >"$root/plugstack.conf"
  bounded slurmctld -D -i -f "$SLURM_CONF" >"$root/log/slurmctld.out.log" 2>&1 &
  ctld=$!
  daemons+=($ctld)
  if wait_for 30 scontrol ping && scontrol ping | grep -q UP; then
    started=1
    break
  fi
  # Its port taken meanwhile, say: another pair.
  kill -TERM "$ctld" 2>/dev/null || true
  wait "$ctld" 2>/dev/null || true
done
[ "$started" = 1 ] || fail "slurmctld did not start"
bounded slurmd -D -f "$SLURM_CONF" >"$root/log/slurmd.out.log" 2>&1 &
daemons+=($!)
wait_for 60 bash -c '[ "$(sinfo -h -o %T -n '"$host"')" = idle ]' || fail "the node did not become idle"
say "cluster up: slurmctld on port $ctld_port, slurmd on $slurmd_port"

# 48 plates, each frame different from the others; the single-process run is the reference.
for f in $(seq 1001 1048); do
  "$render" --quiet --size 64x48 --first-order "0.$((f - 1000))" --second-order -0.2 \
    -o "$root/plates/plate.$f.png"
done
"$render" --quiet --texture "$root/plates/plate.####.png" --frames 1001-1048 \
  -o "$root/out/single.####.png"

# Submits the array job (4 tasks of 2 processors) writing into out/NAME.####.png; its exit status.
# Run in the background and waited for, so that a signal to this script is handled at once.
submit() {
  local status=0
  RADIALWARP_RENDER=$render timeout 240 sbatch --wait --parsable --array=0-3 --cpus-per-task=2 \
    --mem=256M --chdir="$root/run" --output="$root/run/$1-%a.log" --job-name="$1" "$script" \
    --texture "$root/plates/plate.####.png" --frames 1001-1048 -o "$root/out/$1.####.png" \
    >"$root/run/$1.id" &
  wait $! || status=$?
  return "$status"
}
# The job's tasks as scontrol shows them: "TASK STATE EXITCODE" lines.
tasks_of() {
  scontrol -o show job "$(cut -d';' -f1 <"$root/run/$1.id")" |
    sed -n 's/.*ArrayTaskId=\([0-9]*\) .*JobState=\([A-Z]*\) .*ExitCode=\([0-9:]*\).*/\1 \2 \3/p' |
    sort -n
}

# 1. Every task succeeds, and every frame is the single-process run's.
submit farm || fail "sbatch --wait: the job failed (exit status $?)"
expected="0 COMPLETED 0:0
1 COMPLETED 0:0
2 COMPLETED 0:0
3 COMPLETED 0:0"
[ "$(tasks_of farm)" = "$expected" ] || fail "the tasks: $(tasks_of farm)"
for f in $(seq 1001 1048); do
  cmp -s "$root/out/single.$f.png" "$root/out/farm.$f.png" ||
    fail "frame $f of the array job differs from the single-process run's"
done
grep -q "rendering 12 frames (1025-1036) into $root/out/farm.####.png, chunk 3/4 of 48 frames" \
  "$root/run/farm-2.log" || fail "task 2's log does not say what it renders"
grep -q "frame 1030 done in" "$root/run/farm-2.log" || fail "task 2's log does not list frame 1030"
say "4 tasks wrote the 48 frames of the single-process run"

# 2. Frame 1030's plate damaged: its task (the third) fails having written nothing, the scheduler
#    records it as failed, its log names the frame, and the other tasks succeed.
head -c 20 "$root/plates/plate.1030.png" >"$root/plates/damaged" &&
  mv "$root/plates/damaged" "$root/plates/plate.1030.png"
status=0
submit damaged || status=$?
[ "$status" = 1 ] || fail "sbatch --wait exited $status with a task failing (not 1)"
expected="0 COMPLETED 0:0
1 COMPLETED 0:0
2 FAILED 1:0
3 COMPLETED 0:0"
[ "$(tasks_of damaged)" = "$expected" ] || fail "the tasks: $(tasks_of damaged)"
grep -q "JobState=FAILED.*ExitCode=1:0" "$root/log/jobcomp.txt" ||
  fail "the job completion log records no failed task"
grep -q "^radialwarp-render: frame 1030: --texture: $root/plates/plate.1030.png: " \
  "$root/run/damaged-2.log" || fail "task 2's log does not name frame 1030"
for f in $(seq 1025 1036); do
  [ ! -e "$root/out/damaged.$f.png" ] || fail "frame $f was written by the failed task"
done
for f in $(seq 1001 1024) $(seq 1037 1048); do
  cmp -s "$root/out/single.$f.png" "$root/out/damaged.$f.png" || fail "frame $f differs"
done
say "the damaged plate's task failed, named by the scheduler and its log; the others succeeded"
