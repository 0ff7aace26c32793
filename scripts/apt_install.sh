# Sourced by the scripts that install Debian packages.
#
#   apt_install PACKAGE...   apt-get update, then apt-get install of the packages (as root, else through sudo)
#
# Another process may hold the package manager's lock for minutes (a fresh machine runs the updates it missed
# while it was off; two set-ups started together). While it does, apt_install says so once and tries again
# every 2 s, up to VEXA_APT_LOCK_WAIT seconds in all (default 600); past that it fails with apt's line that
# names the holder. Any other failure of apt-get ends it at once, with apt's own message.

apt_install() {
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  local bound=${VEXA_APT_LOCK_WAIT:-600}
  local waiting_since=""
  local errors
  errors=$(mktemp)
  local rc=0
  apt_get_waiting update -qq && apt_get_waiting install -y -qq "$@" || rc=$?
  rm -f "$errors"
  return "$rc"
}

# One apt-get call, tried again while the lock is held (uses apt_install's locals).
apt_get_waiting() {
  local rc held
  while :; do
    rc=0
    "${sudo[@]}" env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>"$errors" || rc=$?
    held=$(grep -m 1 'Could not get lock' "$errors" || true)
    if ((rc == 0)) || [ -z "$held" ]; then
      cat "$errors" >&2
      return "$rc"
    fi
    held=${held#E: }
    if [ -z "$waiting_since" ]; then
      waiting_since=${EPOCHREALTIME/./}
      echo "${0##*/}: the package manager is busy, waiting up to ${bound} s: ${held}" >&2
    fi
    if ((${EPOCHREALTIME/./} - waiting_since >= bound * 1000000)); then
      echo "${0##*/}: the package manager was still busy after ${bound} s: ${held}" >&2
      return 1
    fi
    sleep 2
  done
}
