# What the tests of the tools' shell scripts share, sourced by each: a scratch folder removed at
# exit, expect WHAT WANTED GOT, and finish NAME, which ends with the verdict.

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

expect() {
  local what=$1 wanted=$2 got=$3
  if [[ $got != "$wanted" ]]; then
    printf 'FAIL: %s:\n  wanted: %s\n  got:    %s\n' "$what" "$wanted" "$got"
    failures=$((failures + 1))
  fi
}

finish() {
  if ((failures)); then
    exit 1
  fi
  echo "$1: all cases pass"
}
