# Sourced by the scripts in this folder: a scratch folder `$work`, removed however the script
# ends, and a tally of failed checks.
#
#   fail MESSAGE                  counts a failed check and prints it
#   expect_eq WHAT ACTUAL WANTED  fails unless ACTUAL is WANTED
#   finish_checks PASSED_MESSAGE  exits 1 after printing the count if any check failed

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
expect_eq() {
  [[ $2 == "$3" ]] || fail "$1: expected \"$3\", got \"$2\""
}
finish_checks() {
  if ((failures)); then
    echo "$failures failed"
    exit 1
  fi
  echo "$1"
}
