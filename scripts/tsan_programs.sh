#!/usr/bin/env bash
# Runs the two programs of a ThreadSanitizer build through a short scenario and fails on any report:
#
#   scripts/tsan_programs.sh BUILD_DIR
#
# The directory stand-in (vexa-directory) on a loopback port and a host (vexa-host) as its backup, logging
# its store: the backup gets in step, takes a burst of single changes, loses its connection (drop) and
# connects again, and is stopped (SIGTERM), then the directory (quit). TZ is unset for both, so the local
# time of every log line comes from the system's zone. Each wait is bounded; the whole run takes well under
# a minute. The reports go to files of their own; on a failure they and the programs' logs are shown.
set -euo pipefail
cd "$(dirname "$0")/.."
if (($# != 1)); then
  sed -n '2,10s/^# \{0,1\}//p' "$0" >&2
  exit 2
fi
build=$1
host_program=$build/tools/host/vexa-host
directory_program=$build/tools/directory/vexa-directory
for program in "$host_program" "$directory_program"; do
  [[ -x $program ]] || { echo "tsan_programs.sh: $program is not built" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vexa-tsan.XXXXXX")
directory_pid=""
host_pid=""
source scripts/stop_programs.sh
source scripts/start_directory.sh
trap 'stop_programs; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

sites=50
burst=200
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}halt_on_error=0:second_deadlock_stack=1:exitcode=66:log_path=$work/tsan"
unset TZ

failed() {
  echo "tsan_programs.sh: $1" >&2
  for log in "$work"/*.log "$work"/tsan.*; do
    [[ -f $log ]] || continue
    echo "--- ${log##*/} (last lines)" >&2
    tail -n 60 "$log" >&2
  done
  exit 1
}
count_lines() { grep -c -- "$2" "$1" 2>/dev/null || true; }
# The entities in the backup's store by its last scan (the host's --log-store lines).
stored() {
  local n
  n=$(sed -nE 's/^[^ ]+ [^ ]+ host: local store: ([0-9]+) entit.*/\1/p' "$work/host.log" | tail -n 1)
  echo "${n:-0}"
}
# Waits up to $1 seconds until the command after it succeeds.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
# Whether file $1 holds at least $3 lines (default 1) with $2.
has() { (($(count_lines "$1" "$2") >= ${3:-1})); }
stores() { (($(stored) >= $1)); }
send() { printf '%s\n' "$1" >&3; }

system_id=$(uname -n | tr 'a-z' 'A-Z')
start_directory "$work" 20 "$sites" || failed "the directory stand-in could not listen on a loopback port"

"$host_program" --registry-dir "$work/registry" --demo-directory "$port" --log-store \
  >"$work/host.log" 2>&1 &
host_pid=$!

# In step: the seeded sites and the priority list are in the backup's store.
wait_until 30 has "$work/host.log" "Connection established with directory" || failed "the backup did not connect"
wait_until 30 stores $((sites + 1)) || failed "the backup did not get in step"

# The sites past the seeded ones are new: the store holds them all once the last has come.
send "burst 1 $burst Burst"
wait_until 30 stores $((burst + 1)) || failed "the burst did not reach the backup's store"

send "drop"
wait_until 30 has "$work/host.log" "Connection lost with directory" || failed "the backup did not see the drop"
wait_until 30 has "$work/host.log" "Connection established with directory" 2 ||
  failed "the backup did not connect again"

# Each program is to end by itself, in order, within its bound.
ended() { ! kill -0 "$1" 2>/dev/null; }
kill -TERM "$host_pid"
wait_until 30 ended "$host_pid" || failed "the host did not stop within 30 s of SIGTERM"
host_status=0
wait "$host_pid" || host_status=$?
host_pid=""
send "quit"
wait_until 30 ended "$directory_pid" || failed "the directory stand-in did not stop within 30 s of quit"
directory_status=0
wait "$directory_pid" || directory_status=$?
directory_pid=""

reports=$(cat "$work"/tsan.* 2>/dev/null | grep -c "WARNING: ThreadSanitizer" || true)
((reports == 0)) || failed "$reports ThreadSanitizer reports"
((host_status == 0)) || failed "the host ended with $host_status"
((directory_status == 0)) || failed "the directory stand-in ended with $directory_status"
echo "tsan_programs.sh: a backup in step, a burst of $burst, a drop and a stop: no ThreadSanitizer report"
