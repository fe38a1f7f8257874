#!/usr/bin/env bash
# tools/run-fuzz on a stand-in fuzz build whose targets end at once: it says first how long
# the whole run takes, and each target as it starts with its time, before its result.
set -uo pipefail

run_fuzz=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/run-fuzz
source "$(dirname "${BASH_SOURCE[0]}")/script_test.sh"

# target NAME STATUS: a stand-in fuzz target that reports 42 executions and exits with STATUS.
target() {
  printf '#!/usr/bin/env bash\necho "stat::number_of_executed_units: 42" >&2\nexit %s\n' "$2" \
    >"$work/fuzz/fuzz_$1"
  chmod +x "$work/fuzz/fuzz_$1"
}

mkdir -p "$work/fuzz"
printf '#!/usr/bin/env bash\nmkdir -p "$1"\n' >"$work/fuzz/kestrune_fuzz_seeds"
chmod +x "$work/fuzz/kestrune_fuzz_seeds"
for name in alpha beta gamma; do
  target "$name" 0
done

# SECONDS PARALLEL and the whole run's length as said: rounds of PARALLEL targets at a time.
cases=(
  "1 3|about 1s"
  "5 2|about 10s"
  "120 8|about 2 minutes"
  "120 2|about 4 minutes"
)
for case in "${cases[@]}"; do
  IFS='|' read -r arguments length <<<"$case"
  read -r seconds parallel <<<"$arguments"
  "$run_fuzz" "$work" "$seconds" "$parallel" >"$work/out" 2>"$work/err"
  expect "$arguments: status" 0 "$?"
  expect "$arguments: first line" \
    "fuzz: 3 targets, ${seconds}s each, $parallel at a time: $length" "$(head -1 "$work/out")"
  for name in alpha beta gamma; do
    expect "$arguments: $name starts, then ends" \
      "$(printf '%-16s starts, %ss|%-16s %12s executions in %ss' "$name" "$seconds" "$name" 42 \
           "$seconds")" \
      "$(grep "^$name " "$work/out" | paste -sd '|')"
  done
done

# A target that fails is still announced first, and fails the run.
target beta 1
"$run_fuzz" "$work" 1 3 >"$work/out" 2>"$work/err"
expect "a failure: status" 123 "$?"
expect "a failure: starts, then fails" \
  "$(printf '%-16s starts, 1s|%-16s FAILED (exit 1), see %s' beta beta "$work/logs/beta.log")" \
  "$(grep '^beta ' "$work/out" | paste -sd '|')"

finish run-fuzz
