#!/usr/bin/env bash
# apt_install against a stand-in apt-get that finds the package manager's lock held:
#
#   scripts/apt_install_test.sh CASE    CASE: WaitsOutAHeldLock, FailsPastItsBoundNamingTheHolder or
#                                       EndsAtOnceOnAnotherFailure
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The stand-in: the calls FAKE_APT_HELD numbers (counted from 1; "always": every call) fail as apt-get does
# when the lock is held; FAKE_APT_FAILS names a package no install finds; each call's arguments go to calls.
mkdir "$work/bin"
cat >"$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>"$FAKE_APT/calls"
n=$(wc -l <"$FAKE_APT/calls")
if [ "$FAKE_APT_HELD" = always ] || [[ " $FAKE_APT_HELD " == *" $n "* ]]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)" >&2
  echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend)," \
    "is another process using it?" >&2
  exit 100
fi
if [ -n "${FAKE_APT_FAILS:-}" ] && [ "$1" = install ]; then
  echo "E: Unable to locate package $FAKE_APT_FAILS" >&2
  exit 100
fi
FAKE
printf '#!/usr/bin/env bash\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/apt-get" "$work/bin/sudo"

# Runs apt_install with the stand-in; sets rc, err (its standard error) and took (milliseconds).
run() {
  local start=${EPOCHREALTIME/./}
  rc=0
  FAKE_APT=$work PATH="$work/bin:$PATH" bash -c 'source "$1/apt_install.sh"; apt_install pkg-a pkg-b' \
    apt_install "$here" 2>"$work/err" || rc=$?
  err=$(cat "$work/err")
  took=$(((${EPOCHREALTIME/./} - start) / 1000))
}

fail() {
  echo "FAILED: $*" >&2
  printf 'exit %s after %s ms; standard error:\n%s\ncalls:\n%s\n' "$rc" "$took" "$err" \
    "$(cat "$work/calls" 2>/dev/null)" >&2
  exit 1
}
count() { grep -c -- "$1" <<<"$err" || true; }

case "${1:-}" in
  WaitsOutAHeldLock)
    # Held for the first try of the update and of the install: one line says so, then both go through.
    export FAKE_APT_HELD="1 3" VEXA_APT_LOCK_WAIT=60
    run
    ((rc == 0)) || fail "it did not install once the lock was free"
    [ "$(count 'is busy, waiting up to 60 s: Could not get lock')" = 1 ] || fail "not said once that it waits"
    grep -q 'held by process 4242 (unattended-upgr)' <<<"$err" || fail "the holder is not named"
    [ "$(count 'Could not get lock')" = 1 ] || fail "apt's failures while it waited were shown"
    [ "$(grep -c '^update -qq$' "$work/calls")" = 2 ] || fail "the update was not tried again"
    [ "$(grep -c '^install -y -qq pkg-a pkg-b$' "$work/calls")" = 2 ] ||
      fail "the install was not tried again"
    ;;
  FailsPastItsBoundNamingTheHolder)
    export FAKE_APT_HELD=always VEXA_APT_LOCK_WAIT=3
    run
    ((rc != 0)) || fail "a lock never freed was reported as success"
    grep -q 'still busy after 3 s: Could not get lock .* held by process 4242 (unattended-upgr)' <<<"$err" ||
      fail "the failure does not say what held the lock"
    ((took >= 3000 && took < 30000)) || fail "it gave up after ${took} ms, not its bound of 3 s"
    ! grep -q '^install' "$work/calls" || fail "it installed without its update"
    ;;
  EndsAtOnceOnAnotherFailure)
    export FAKE_APT_HELD="" FAKE_APT_FAILS=pkg-b VEXA_APT_LOCK_WAIT=60
    run
    ((rc == 100)) || fail "apt-get's own exit code was not kept"
    grep -q 'Unable to locate package pkg-b' <<<"$err" || fail "apt's message was not shown"
    [ "$(count 'busy')" = 0 ] || fail "it waited for a lock nobody held"
    [ "$(grep -c '^install' "$work/calls")" = 1 ] || fail "a failure that is no lock was tried again"
    ;;
  *)
    sed -n '2,5s/^# \{0,1\}//p' "$0" >&2
    exit 2
    ;;
esac
echo "passed: $1"
