# Sourced by scripts/run.sh, scripts/soak.sh and scripts/tsan_programs.sh: start_directory FOLDER SECONDS
# ENTITIES [ERRORS] starts the directory stand-in ($directory_program) on a free loopback port, seeded with
# ENTITIES sites and a priority list naming it primary and $system_id its backup. It reads its commands from
# the pipe FOLDER/commands, which this makes and holds open on file descriptor 3 (read and write, so neither
# side waits for the other to open it; stop_programs sends quit there), and writes FOLDER/directory.log, its
# standard error too unless ERRORS names a file for that. The port may still be lost to another program, so
# up to 5 are tried, each until the directory says it listens (at most SECONDS). Sets port and
# directory_pid; fails, directory_pid empty, when it could not listen.
start_directory() {
  local folder=$1 seconds=$2 entities=$3
  local log=$folder/directory.log
  local errors=${4:-$log}
  mkfifo "$folder/commands" || return 1
  exec 3<>"$folder/commands"
  for _ in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    if (exec 4<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi
    : >"$log"
    : >"$errors"
    "$directory_program" --port "$port" --seed-entities "$entities" \
      --priority "DIRECTORY=127.0.0.1:$port" --priority "$system_id=$system_id:$port" \
      <"$folder/commands" >>"$log" 2>>"$errors" &
    directory_pid=$!
    for _ in $(seq $((seconds * 10))); do
      grep -q "listening on" "$log" && return 0
      kill -0 "$directory_pid" 2>/dev/null || break
      sleep 0.1
    done
    grep -q "listening on" "$log" && return 0
    kill -KILL "$directory_pid" 2>/dev/null || true
    wait "$directory_pid" 2>/dev/null || true
    directory_pid=""
  done
  return 1
}
