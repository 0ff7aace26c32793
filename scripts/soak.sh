#!/usr/bin/env bash
# A randomized run of combined faults against a backup kept in step with the directory stand-in:
#
#   scripts/soak.sh SECONDS SEED
#
# For SECONDS the directory (vexa-directory) gets random changes (put, touch, remove, update, burst) and
# faults (drop, silent), the backup's store (vexa-host's registry hive, on a small tmpfs) is made full for a
# while, and the host is killed and started again; the seed makes the same choices again. Each full store
# is met by updates until a write fails (said on a line of its own); the host is not killed while its store
# is full, and the summary counts the full stores that recovered without a restart (the host's "written
# again" line before any kill). The last quarter
# cuts no connection and fills the store once more. Then the faults end, and once the backup's store equals
# the directory's set (GUIDs and names; entities removed while the backup was away may stay in the backup)
# it says so; when it does not within a minute, it lists what differs and exits 1.
#
# BUILD_DIR names a build tree that already holds both programs (scripts/test.sh passes its own); without
# it a release build is made in build/release. Making the store full needs the right to mount a tmpfs
# (root); without it that fault is left out, with a line saying so. SOAK_SITES sets the number of seeded
# sites (default 300); SOAK_KEEP_LOGS=1 keeps the programs' logs of a run that passes too (a failing run
# always keeps them), in a folder it names.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C

usage() { sed -n '2,20s/^# \{0,1\}//p' "$0"; }
if (($# != 2)) || ! [[ $1 =~ ^[0-9]+$ && $2 =~ ^[0-9]+$ ]]; then
  usage >&2
  exit 2
fi
seconds=$1
seed=$2
sites=${SOAK_SITES:-300}
if [[ -n ${BUILD_DIR:-} ]]; then
  build=$BUILD_DIR
else
  scripts/setup.sh
  build=build/release
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXA_TESTS=OFF >/dev/null
  cmake --build "$build" --target vexa_host failover_module vexa_directory
fi
host_program=$build/tools/host/vexa-host
directory_program=$build/tools/directory/vexa-directory
for program in "$host_program" "$directory_program"; do
  [[ -x $program ]] || { echo "soak.sh: $program is not built" >&2; exit 1; }
done

echo "soak.sh: seed $seed, $seconds s of faults (again with: scripts/soak.sh $seconds $seed)"
RANDOM=$seed

work=$(mktemp -d "${TMPDIR:-/tmp}/vexa-soak.XXXXXX")
store=$work/registry
mkdir -p "$store"
directory_pid=""
host_pid=""
mounted=0

source scripts/stop_programs.sh
source scripts/start_directory.sh
stop_all() {
  trap - INT TERM EXIT
  stop_programs
  ((mounted)) && umount -l "$store" 2>/dev/null || true
  if [[ -n ${keep_logs:-} ]]; then
    mkdir -p "$keep_logs"
    cp "$work"/*.log "$work"/*.err "$work"/*.set "$keep_logs" 2>/dev/null || true
    echo "soak.sh: the programs' logs are kept in $keep_logs" >&2
  fi
  rm -rf "$work"
}
trap 'stop_all; exit 130' INT
trap 'stop_all; exit 143' TERM
trap 'stop_all' EXIT

now() { date +%s.%N; }
# Whether the first time is later than the second.
later() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }
# A time `ms` milliseconds from now.
after_ms() { awk -v t="$(now)" -v ms="$1" 'BEGIN { printf "%.3f", t + ms / 1000 }'; }
# A random whole number from $1 to $2.
pick() { echo $(($1 + RANDOM % ($2 - $1 + 1))); }
guid_of() { printf '{5EED%04X-0000-0000-0000-000000000000}' "$1"; }
count_lines() { grep -c -- "$2" "$1" 2>/dev/null || true; }

# The store on a small file system of its own, so that it can be made full.
if [[ $(id -u) -eq 0 ]] && mount -t tmpfs -o size=64m,mode=0700 tmpfs "$store" 2>/dev/null; then
  mounted=1
else
  echo "soak.sh: no tmpfs can be mounted here (root is needed): the store is never made full"
fi
fill_store() {
  # Large pieces, then smaller ones, until nothing more fits.
  for size in 1M 64k 4k 512 1; do
    dd if=/dev/zero of="$store/filler.$size" bs="$size" 2>/dev/null || true
  done
}
free_store() { rm -f "$store"/filler.*; }

system_id=$(uname -n | tr 'a-z' 'A-Z')
start_directory "$work" 10 "$sites" "$work/directory.err" ||
  { echo "soak.sh: the directory stand-in could not listen" >&2; exit 1; }

start_host() {
  "$host_program" --registry-dir "$store" --demo-directory "$port" >>"$work/host.log" 2>>"$work/host.err" &
  host_pid=$!
}
host_failed() {
  keep_logs=$work-logs
  echo "soak.sh: $1; the host's last lines:" >&2
  tail -n 40 "$work/host.log" >&2
  exit 1
}
start_host
for _ in $(seq 300); do
  grep -q "replicator started as backup" "$work/host.log" && break
  sleep 0.1
done
grep -q "replicator started as backup" "$work/host.log" || host_failed "the host did not start its replicator"

# Away: from a fault that cuts the backup off (drop, silent, the host killed, a connection the backup found
# lost) until the directory's next registration. A removal then may stay in the backup.
away=1
away_removed=" "
lost_seen=0
registrations=0
removals=()  # "time guid" of removals while the backup counted as present
note_connection() {
  local lost registered
  lost=$(count_lines "$work/host.log" "Connection lost with directory")
  registered=$(count_lines "$work/directory.log" "RegisterApplication")
  if ((lost > lost_seen)); then
    lost_seen=$lost
    away=1
    # Lost up to a check period before the backup noticed: what was removed meanwhile is away too.
    local since
    since=$(awk -v t="$(now)" 'BEGIN { printf "%.3f", t - 11 }')
    for removal in "${removals[@]}"; do
      later "${removal% *}" "$since" && away_removed+="${removal#* } "
    done
  elif ((registered > registrations)); then
    away=0
  fi
  registrations=$registered
}
cut_off() {
  away=1
  registrations=$(count_lines "$work/directory.log" "RegisterApplication")
}
send() { printf '%s\n' "$1" >&3; }

declare -A done_count=()
awaiting_recovery=0
recoveries_before=0
# Fills the store, then adds sites with long names (30 at a time, numbered from 100001 on) until a write
# fails (the host says so), for at most 10 s: the hive's log reuses the space it holds, so only growth is
# sure to need more of the disk.
padding=$(printf '%0200d' 0)
added=0
make_store_full() {
  local failures sent
  failures=$(count_lines "$work/host.log" "the local store cannot be written")
  fill_store; count full
  for sent in $(seq 20); do
    send "update $((100001 + added)) 30 Full $step.$sent $padding"
    added=$((added + 30))
    sleep 0.5
    (($(count_lines "$work/host.log" "the local store cannot be written") > failures)) && break
  done
  if (($(count_lines "$work/host.log" "the local store cannot be written") > failures)); then
    count write_failed
    awaiting_recovery=1
    recoveries_before=$(count_lines "$work/host.log" "the local store is written again")
    echo "soak.sh: step $step: the store is full; a write failed ($sent updates sent)"
  else
    echo "soak.sh: step $step: the store is full, but no write failed within 10 s"
  fi
}
count() { done_count[$1]=$((${done_count[$1]:-0} + 1)); }
full_until=""
silent_until=""
down_until=""
pool=$((sites + 50))
end=$(after_ms $((seconds * 1000)))
# The last quarter cuts no connection, and fills the store once: what the backup could not store then
# must come without a bulk list.
calm=$(after_ms $((seconds * 750)))
calm_filled=0
step=0
while later "$end" "$(now)"; do
  step=$((step + 1))
  note_connection
  if [[ -n $host_pid ]] && ! kill -0 "$host_pid" 2>/dev/null; then host_failed "the host ended by itself"; fi
  # Faults whose time is over.
  if [[ -n $full_until ]] && later "$(now)" "$full_until"; then free_store; full_until=""; fi
  if ((awaiting_recovery)) && [[ -z $full_until ]] &&
    (($(count_lines "$work/host.log" "the local store is written again") > recoveries_before)); then
    awaiting_recovery=0
    count recovered
  fi
  if [[ -n $silent_until ]] && later "$(now)" "$silent_until"; then
    send "silent off"
    send "drop"  # what went unsent while silent comes with the list of the next connection
    cut_off
    silent_until=""
  fi
  if [[ -n $down_until && -z $full_until ]] && later "$(now)" "$down_until"; then
    start_host
    down_until=""
  fi
  roll=$((RANDOM % 100))
  if later "$(now)" "$calm"; then
    if ((mounted && !calm_filled && !away && !awaiting_recovery)) &&
      [[ -z $full_until && -z $down_until && -z $silent_until && -n $host_pid ]]; then
      roll=80  # the store filled
      calm_filled=1
    elif ((roll >= 70 && roll < 80 || roll >= 86)); then
      roll=$((RANDOM % 70))
    fi
  fi
  site=$(pick 1 "$pool")
  if ((roll < 28)); then
    send "put $(guid_of "$site") Name $step"; count put
  elif ((roll < 40)); then
    send "touch $(guid_of "$site")"; count touch
  elif ((roll < 52)); then
    guid=$(guid_of "$site")
    send "remove $guid"; count remove
    if ((away)); then away_removed+="$guid "; else removals+=("$(now) $guid"); fi
  elif ((roll < 62)); then
    send "update $site $(pick 1 100) Update $step"; count update
  elif ((roll < 70)); then
    send "burst $site $(pick 1 300) Burst $step"; count burst
  elif ((roll < 76)); then
    send "drop"; count drop; cut_off
  elif ((roll < 80)); then
    if [[ -z $silent_until ]]; then
      send "silent on"; count silent; cut_off
      silent_until=$(after_ms "$(pick 1000 6000)")
    fi
  elif ((roll < 86)); then
    # Only while the backup is connected: what it is not sent, it does not write.
    if ((mounted && !awaiting_recovery && !away)) && [[ -z $full_until && -z $silent_until && -n $host_pid ]]; then
      make_store_full
      full_until=$(after_ms "$(pick 2000 10000)")
    fi
  elif ((roll < 90)); then
    # The host is not killed while its store is full: a full store is to recover without a restart.
    if [[ -n $host_pid && -z $down_until && -z $full_until ]]; then
      kill -KILL "$host_pid" 2>/dev/null || true
      wait "$host_pid" 2>/dev/null || true
      host_pid=""
      count kill; cut_off
      awaiting_recovery=0  # it recovers, if at all, after the restart
      down_until=$(after_ms "$(pick 500 4000)")
    fi
  fi
  # Sleeps mostly short, now and then long enough for the backup to catch up.
  if ((RANDOM % 10 == 0)); then sleep "$(pick 1 3)"; else sleep "$(printf '0.%03d' "$(pick 20 400)")"; fi
done

# A quiet end: every fault over, the host running.
[[ -n $full_until ]] && free_store
[[ -n $silent_until ]] && { send "silent off"; send "drop"; cut_off; }
[[ -z $host_pid ]] && start_host
summary=""
for what in put touch remove update burst drop silent full kill; do
  summary+=" ${done_count[$what]:-0} $what,"
done
echo "soak.sh: done after $step steps:${summary%,}; ${done_count[write_failed]:-0} full stores failed a" \
  "write, ${done_count[recovered]:-0} recovered without a restart"

# The directory's set: `list` answers a count line, then one line per entity.
directory_set() {
  local from header total
  from=$(wc -l <"$work/directory.log")
  send "list"
  for _ in $(seq 100); do
    header=$(tail -n +"$((from + 1))" "$work/directory.log" | grep -m1 -E '^[0-9]+ entities, ' || true)
    [[ -n $header ]] && break
    sleep 0.1
  done
  total=${header%% *}
  total=${total:-0}
  for _ in $(seq 100); do
    (($(tail -n +"$((from + 1))" "$work/directory.log" | grep -c '^  {') >= total)) && break
    sleep 0.1
  done
  tail -n +"$((from + 1))" "$work/directory.log" | grep '^  {' | head -n "$total" |
    sed -E 's/^  (\{[^}]*\}) class [0-9]+ type [0-9]+ (".*")$/\U\1\E \2/' | sort
}
backup_set() {
  "$host_program" --registry-dir "$store" --list-store 2>/dev/null | sed -E 's/^(\{[^}]*\})/\U\1/' | sort
}
# What differs, one line each; nothing when in step.
differences() {
  directory_set >"$work/directory.set"
  backup_set >"$work/backup.set" || true
  join -a1 -a2 -e MISSING -o 0,1.2,2.2 <(sed 's/ /\t/' "$work/directory.set") \
    <(sed 's/ /\t/' "$work/backup.set") -t $'\t' | awk -F'\t' -v away="$away_removed" '
    $2 == $3 { next }
    $2 == "MISSING" && index(away, " " $1 " ") { next }
    $2 == "MISSING" { print "only in the backup: " $1 " " $3; next }
    $3 == "MISSING" { print "missing in the backup: " $1 " " $2; next }
    { print "different: " $1 " directory " $2 ", backup " $3 }'
}
quiet_start=$(now)
deadline=$(after_ms 60000)
in_step=0
while later "$deadline" "$(now)"; do
  note_connection
  if ! kill -0 "$host_pid" 2>/dev/null; then host_failed "the host ended by itself"; fi
  if [[ -z $(differences) ]]; then in_step=1; break; fi
  sleep 2
done
quiet=$(awk -v a="$(now)" -v b="$quiet_start" 'BEGIN { printf "%.0f", a - b }')
kept=$(comm -13 <(cut -d' ' -f1 "$work/directory.set") <(cut -d' ' -f1 "$work/backup.set") | wc -l)
if ((in_step)); then
  [[ -n ${SOAK_KEEP_LOGS:-} ]] && keep_logs=$work-logs
  echo "soak.sh: in step ${quiet} s after the faults: $(wc -l <"$work/directory.set") entities at the" \
    "directory, $(wc -l <"$work/backup.set") in the backup's store ($kept removed while it was away" \
    "kept there); $(count_lines "$work/host.log" "Connection established with directory") connects," \
    "$(count_lines "$work/host.log" "the local store is written again") times back in step after a full store"
  exit 0
fi
keep_logs=$work-logs
echo "soak.sh: not in step a minute after the faults (seed $seed):" >&2
differences | head -n 50 >&2
echo "soak.sh: $(differences | wc -l) differences; the host's last lines:" >&2
tail -n 20 "$work/host.log" >&2
exit 1
