#!/usr/bin/env bash
# A real single-node Slurm cluster on this machine, for the tests of sweeps
# submitted as job arrays. Debian's slurmctld, slurmd and munge, run as root
# without systemd; every file (configuration, key, spool, state, logs, PID
# files, sockets) lives under DIR, so nothing of the machine's own Slurm or
# munge set-up is touched.
#
#   scripts/slurm-test-cluster.sh start DIR   # returns when the node is idle
#   scripts/slurm-test-cluster.sh stop DIR    # cancels the jobs, ends the daemons
#   scripts/slurm-test-cluster.sh env DIR     # prints the SLURM_CONF line to eval
#   scripts/slurm-test-cluster.sh run COMMAND...
#       starts a cluster in a fresh folder, runs COMMAND with SLURM_CONF set,
#       and stops the cluster however COMMAND ends; exits with COMMAND's code,
#       or 77 (skipped) where the cluster cannot be had: not root, or Slurm
#       or munge not installed.
#
# Clients find the cluster through SLURM_CONF=DIR/slurm.conf. The ports are
# KELMARA_SLURM_PORT and the one above it; by default the first free pair of
# 16817/16818, 16827/16828, ..., so that a second cluster on the machine (a
# sanitizer build's tests, a colleague's) does not fail on a taken port.
set -euo pipefail

usage() {
  echo "usage: $0 start|stop|env DIR | run COMMAND..." >&2
  exit 2
}

log() { echo "slurm-test-cluster: $*" >&2; }

# Whether something listens on the port here.
port_taken() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

if [ "${1:-}" = run ]; then
  shift
  [ $# -ge 1 ] || usage
  if [ "$(id -u)" -ne 0 ]; then
    log "skipped: the test cluster's daemons must run as root"
    exit 77
  fi
  for p in slurmctld slurmd munged sinfo sbatch squeue scancel; do
    if ! command -v "$p" >/dev/null; then
      log "skipped: $p is missing (scripts/install-deps.sh installs Slurm and munge)"
      exit 77
    fi
  done
  cluster=$(mktemp -d "${TMPDIR:-/tmp}/kelmara-slurm.XXXXXX")
  # Stopped however the command ends; the folder is kept when something
  # failed, for its logs.
  status=1
  finish() {
    "$0" stop "$cluster" || true
    if [ "$status" -eq 0 ]; then
      rm -rf "$cluster"
    else
      log "the cluster's logs are kept in $cluster/log"
    fi
  }
  trap finish EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  start_ns=$(date +%s%N)
  "$0" start "$cluster"
  log "started in $(( ($(date +%s%N) - start_ns) / 1000000 )) ms"
  set +e
  SLURM_CONF="$cluster/slurm.conf" "$@"
  status=$?
  set -e
  exit $status
fi

[ $# -eq 2 ] || usage
action=$1
mkdir -p "$2"
DIR=$(cd "$2" && pwd)
CONF="$DIR/slurm.conf"
if [ -n "${KELMARA_SLURM_PORT:-}" ]; then
  PORT=$KELMARA_SLURM_PORT
elif [ -f "$CONF" ] && [ "$action" != start ]; then
  PORT=$(sed -n 's/^SlurmctldPort=//p' "$CONF")
else
  PORT=16817
  while port_taken "$PORT" || port_taken $((PORT + 1)); do
    PORT=$((PORT + 10))
    [ "$PORT" -lt 17817 ] || { log "no free port pair from 16817 to 17817"; exit 1; }
  done
fi

# Ends the process whose PID is recorded in FILE, but only if that PID still
# runs the program EXE: a recorded PID may have been reused by now. Debian
# starts the daemons behind alternatives, so compare resolved paths.
end_recorded() {
  local file=$1 exe=$2 pid real
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  rm -f "$file"
  [ -n "$pid" ] && [ -d "/proc/$pid" ] || return 0
  real=$(readlink -f "/proc/$pid/exe" 2>/dev/null || true)
  if [ "$real" != "$(readlink -f "$exe")" ]; then
    log "PID $pid no longer runs $exe ($real); left alone"
    return 0
  fi
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do
    [ -d "/proc/$pid" ] || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

start() {
  if [ "$(id -u)" -ne 0 ]; then
    log "must run as root (the daemons run as root without systemd)"
    exit 1
  fi
  for p in slurmctld slurmd munged sinfo; do
    command -v "$p" >/dev/null || { log "$p is missing: run scripts/install-deps.sh"; exit 1; }
  done
  mkdir -p "$DIR"/{munge,spool,state,log,run}
  chmod 700 "$DIR/munge"

  # A key of this cluster's own, readable only by its owner, as munged demands.
  if [ ! -s "$DIR/munge/munge.key" ]; then
    head -c 1024 /dev/urandom > "$DIR/munge/munge.key"
  fi
  chmod 400 "$DIR/munge/munge.key"
  local socket="$DIR/munge/munge.socket"
  munged --force --socket="$socket" --key-file="$DIR/munge/munge.key" \
    --pid-file="$DIR/run/munged.pid" --log-file="$DIR/log/munged.log" \
    --seed-file="$DIR/munge/munged.seed"

  local node cpus memory
  node=$(hostname -s)
  cpus=$(nproc)
  memory=$(slurmd -C | sed -n 's/.*RealMemory=\([0-9]*\).*/\1/p' | head -1)
  cat > "$CONF" <<EOF
ClusterName=kelmaratest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$PORT
SlurmdPort=$((PORT + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$DIR/state
SlurmdSpoolDir=$DIR/spool/slurmd-%n
SlurmctldPidFile=$DIR/run/slurmctld.daemon.pid
SlurmdPidFile=$DIR/run/slurmd.daemon.pid
SlurmctldLogFile=$DIR/log/slurmctld.log
SlurmdLogFile=$DIR/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
SchedulerParameters=bf_interval=1
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MpiDefault=none
MailProg=/bin/true
ReturnToService=2
SlurmctldTimeout=30
SlurmdTimeout=30
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=${memory:-1000} State=UNKNOWN
PartitionName=debug Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
  # slurmd loads a cgroup plugin even with proctrack/linuxproc; the v2 plugin
  # can refuse to start on hybrid hierarchies. Nothing under /sys/fs/cgroup is
  # written with these settings.
  cat > "$DIR/cgroup.conf" <<EOF
CgroupPlugin=cgroup/v1
EOF

  export SLURM_CONF="$CONF"
  slurmctld -D -i -f "$CONF" > "$DIR/log/slurmctld.out" 2>&1 &
  echo $! > "$DIR/run/slurmctld.pid"
  slurmd -D -f "$CONF" > "$DIR/log/slurmd.out" 2>&1 &
  echo $! > "$DIR/run/slurmd.pid"

  local state=""
  for _ in $(seq 300); do
    state=$(sinfo -h -o %t 2>/dev/null | head -1 || true)
    if [ "$state" = "idle" ]; then
      log "node $node idle (SLURM_CONF=$CONF)"
      return 0
    fi
    for d in slurmctld slurmd; do
      if ! kill -0 "$(cat "$DIR/run/$d.pid")" 2>/dev/null; then
        log "$d died at start; its log:"
        tail -20 "$DIR/log/$d.out" "$DIR/log/$d.log" >&2 2>/dev/null || true
        stop
        exit 1
      fi
    done
    sleep 0.1
  done
  log "the node did not become idle in 30 s (state: ${state:-none}); logs in $DIR/log"
  stop
  exit 1
}

stop() {
  if [ -f "$CONF" ]; then
    export SLURM_CONF="$CONF"
    # Jobs outlive their slurmd (slurmstepd survives it): cancel them first
    # and give them a moment to go.
    if [ -f "$DIR/run/slurmctld.pid" ] && kill -0 "$(cat "$DIR/run/slurmctld.pid")" 2>/dev/null; then
      scancel --full --quiet --user=root 2>/dev/null || true
      for _ in $(seq 50); do
        [ -z "$(squeue -h -o %i 2>/dev/null || true)" ] && break
        sleep 0.1
      done
    fi
  fi
  end_recorded "$DIR/run/slurmd.pid" /usr/sbin/slurmd
  end_recorded "$DIR/run/slurmctld.pid" /usr/sbin/slurmctld
  end_recorded "$DIR/run/munged.pid" /usr/sbin/munged
  # Step daemons of cancelled jobs of this cluster, should any remain.
  pkill -f "slurmstepd.*$DIR" 2>/dev/null || true
}

case $action in
  start) start ;;
  stop) stop ;;
  env) echo "export SLURM_CONF=$CONF" ;;
  *) usage ;;
esac
