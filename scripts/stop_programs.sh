# Sourced by scripts/run.sh, scripts/soak.sh and scripts/tsan_programs.sh: stop_programs stops the host of
# $host_pid (SIGTERM: it shuts the module down in order) and then the directory stand-in of $directory_pid
# (the quit command on file descriptor 3, its command pipe; SIGTERM, then SIGKILL, when it has not ended
# within 5 s), and waits for both. Either may be empty (not running).
stop_programs() {
  if [[ -n ${host_pid:-} ]]; then
    kill -TERM "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
  fi
  if [[ -n ${directory_pid:-} ]]; then
    printf 'quit\n' >&3 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$directory_pid" 2>/dev/null || break; sleep 0.1; done
    kill -TERM "$directory_pid" 2>/dev/null || true
    for _ in $(seq 20); do kill -0 "$directory_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$directory_pid" 2>/dev/null || true
    wait "$directory_pid" 2>/dev/null || true
  fi
}
