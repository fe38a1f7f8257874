#!/usr/bin/env bash
# tools/run-bench on a stand-in build folder that holds, beside two benchmark programs, what
# CMake leaves there (folders, a script that is no program): only the programs run, each
# announced before it starts, the long one with its time; a failing one is named and fails the
# run after the others have run.
set -uo pipefail

run_bench=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/run-bench
source "$(dirname "${BASH_SOURCE[0]}")/script_test.sh"

# program NAME STATUS: a stand-in benchmark that says it ran and exits with STATUS.
program() {
  printf '#!/usr/bin/env bash\necho "%s ran"\nexit %s\n' "$1" "$2" >"$work/bench/$1"
  chmod +x "$work/bench/$1"
}

# The announcement of the program that runs for minutes without a word.
socket_load="bench: bench_socket_load (4 to 5 minutes with nothing printed until its results:"
socket_load+=" the server under 64 clients typing 2000 keys each, then under 8 typing 500, two"
socket_load+=" rounds each)"

mkdir -p "$work/bench/CMakeFiles" "$work/bench/load" "$work/bench/bench_folder"
touch "$work/bench/cmake_install.cmake" "$work/bench/bench_notes.txt"
program bench_dictionary 0
program bench_socket_load 0

"$run_bench" "$work" >"$work/out" 2>"$work/err"
expect "programs only: status" 0 "$?"
expect "programs only: nothing on stderr" "" "$(cat "$work/err")"
expect "programs only: announcement, then the program's own output" \
  "bench: bench_dictionary|bench_dictionary ran|$socket_load|bench_socket_load ran" \
  "$(paste -sd '|' "$work/out")"

# A program that fails: named at once, the next one still runs, the run fails.
program bench_dictionary 3
"$run_bench" "$work" >"$work/out" 2>"$work/err"
expect "a failure: status" 1 "$?"
expect "a failure: named at once, the others run" \
  "bench: bench_dictionary|bench_dictionary ran|bench: bench_dictionary failed (exit 3)|\
$socket_load|bench_socket_load ran|bench: failed: bench_dictionary" \
  "$(paste -sd '|' "$work/out")"

# A build without benchmark programs is an error, not an empty success.
rm -f "$work/bench/bench_dictionary" "$work/bench/bench_socket_load"
"$run_bench" "$work" >"$work/out" 2>"$work/err"
expect "no programs: status" 1 "$?"
expect "no programs: said" "bench: no benchmark programs in $work/bench" "$(cat "$work/err")"

finish run-bench
