#!/usr/bin/env bash
# Sets up the machine, builds the host, the module and the directory stand-in (release) and runs them.
#
#   scripts/run.sh                   the demo: the directory stand-in on a free loopback port, seeded with
#                                    entities and a priority list naming it primary and this system backup,
#                                    and the host as that backup, keeping its store in step; until Ctrl+C
#   scripts/run.sh --demo ARGS...    the demo, ARGS going to the host (such as --run-seconds 30)
#   scripts/run.sh ARGS...           the host alone, with ARGS, on this user's registry hive
#                                    (VEXA_REGISTRY_DIR, else ~/.local/state/vexa/registry)
#
# The demo keeps its registry hive in a temporary folder, removed at the end, so every run starts from an
# empty store. VEXA_DEMO_ENTITIES sets the number of seeded entities (default 20). Lines typed while the
# demo runs go to the directory stand-in as commands (help lists them: put, touch, remove, silent, ...).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXA_TESTS=OFF >/dev/null

if (($# > 0)) && [[ $1 != --demo ]]; then
  cmake --build "$build" --target vexa_host failover_module
  exec "$build/tools/host/vexa-host" "$@"
fi
(($# > 0)) && shift
cmake --build "$build" --target vexa_host failover_module vexa_directory
host_program=$build/tools/host/vexa-host
directory_program=$build/tools/directory/vexa-directory

demo=$(mktemp -d "${TMPDIR:-/tmp}/vexa-demo.XXXXXX")
directory_pid=""
host_pid=""
echo_pids=()

# Stops the host and the directory (scripts/stop_programs.sh), then the followers of their output.
source scripts/stop_programs.sh
stop_all() {
  trap - INT TERM EXIT
  stop_programs
  for pid in "${echo_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$demo"
}
trap 'stop_all; exit 130' INT
trap 'stop_all; exit 143' TERM
trap 'stop_all' EXIT

# The module looks the local system up by its name: the host name in upper case (letters a-z only).
system_id=$(uname -n | tr 'a-z' 'A-Z')

# The directory stand-in on a free loopback port (scripts/start_directory.sh).
source scripts/start_directory.sh
if ! start_directory "$demo" 10 "${VEXA_DEMO_ENTITIES:-20}"; then
  echo "run.sh: the directory stand-in could not listen on a loopback port:" >&2
  cat "$demo/directory.log" >&2
  exit 1
fi
# Both programs trace every thread's start and end on standard error; the demo leaves those lines out.
# The followers ignore the stop signals: they end with their program, so its last lines are shown.
(trap '' INT TERM; tail -n +1 -f --pid="$directory_pid" "$demo/directory.log" |
  sed -u '/^TThread_Main: /d; s/^/directory: /') &
echo_pids+=($!)

"$host_program" --registry-dir "$demo/registry" --demo-directory "$port" --log-store "$@" 2>"$demo/host.err" &
host_pid=$!
(trap '' INT TERM; tail -n +1 -f --pid="$host_pid" "$demo/host.err" | sed -u '/^TThread_Main: /d' >&2) &
echo_pids+=($!)

echo "run.sh: directory stand-in at 127.0.0.1:$port holding ${VEXA_DEMO_ENTITIES:-20} sites; host $system_id its backup." \
  "Lines typed here go to the directory (try: touch {5EED0001-0000-0000-0000-000000000000}); Ctrl+C stops both."
# Forward typed lines until the input ends or the host stops by itself (--run-seconds).
while kill -0 "$host_pid" 2>/dev/null; do
  status=0
  read -r -t 1 line || status=$?
  if ((status == 0)); then
    printf '%s\n' "$line" >&3
  elif ((status <= 128)); then
    break  # end of input: just wait
  fi
done
wait "$host_pid" || true
host_pid=""
