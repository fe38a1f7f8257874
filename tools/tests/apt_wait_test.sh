#!/usr/bin/env bash
# tools/apt-wait against a stand-in apt-get that fails with a lock message a given number of
# times: it waits past a held lock, says so once, and passes other failures through at once.
set -uo pipefail

apt_wait=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/apt-wait
source "$(dirname "${BASH_SOURCE[0]}")/script_test.sh"

# fake-apt LOCKED_TIMES STATUS: fails with the lock message LOCKED_TIMES times, then exits
# with STATUS (printing "other error" when STATUS is not 0).
cat >"$work/fake-apt" <<'FAKE'
#!/usr/bin/env bash
count_file=$(dirname "$0")/count
count=$(cat "$count_file" 2>/dev/null || echo 0)
echo $((count + 1)) >"$count_file"
if ((count < $1)); then
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 123 (apt-get)" >&2
  exit 100
fi
if (($2 != 0)); then
  echo "E: other error" >&2
fi
echo "installed"
exit "$2"
FAKE
chmod +x "$work/fake-apt"

run() {
  rm -f "$work/count"
  KESTRUNE_APT_RETRY=0 "$apt_wait" "$work/fake-apt" "$@" >"$work/out" 2>"$work/err"
  echo $?
}

# A lock held for two tries: the third succeeds, the wait is said once, nothing else shown.
status=$(run 2 0)
expect "held lock: status" 0 "$status"
expect "held lock: tries" 3 "$(cat "$work/count")"
expect "held lock: output" installed "$(cat "$work/out")"
expect "held lock: messages" 1 "$(grep -c 'waiting up to 300 s' "$work/err")"
expect "held lock: no lock error shown" 0 "$(grep -c 'Could not get lock' "$work/err")"

# Another failure is passed through at the first try, with its message and status.
status=$(run 0 7)
expect "other failure: status" 7 "$status"
expect "other failure: tries" 1 "$(cat "$work/count")"
expect "other failure: message" "E: other error" "$(cat "$work/err")"

# A lock still held when the time is up: the lock error and apt's status.
rm -f "$work/count"
KESTRUNE_APT_WAIT=0 KESTRUNE_APT_RETRY=0 "$apt_wait" "$work/fake-apt" 5 0 >"$work/out" 2>"$work/err"
expect "time up: status" 100 "$?"
expect "time up: lock error shown" 1 "$(grep -c 'Could not get lock' "$work/err")"

finish apt-wait
