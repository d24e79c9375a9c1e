#!/usr/bin/env bash
# The manual pages as built for installing: groff and man render them without a warning, their
# version is the programs', and every option and setting that `recase --help` and `kase --help`
# name is described in the page.
#
#   man_pages_test.sh MAN_FOLDER BIN_FOLDER
# Exit 0 passed, 1 failed, 77 skipped (no man or groff).
set -euo pipefail
pages=$1
bin=$2

for tool in man groff; do
  command -v $tool >/dev/null || {
    echo "SKIP: $tool is not installed"
    exit 77
  }
done

. "$(dirname "$0")/check_lib.sh"

version=$("$bin/recase" --version)
version=${version##* }

for program in kase recase grafter; do
  page=$pages/$program.1
  [[ -f $page ]] || { fail "$page is missing"; continue; }
  groff_out=$(groff -ww -z -man "$page" 2>&1)
  [[ -z $groff_out ]] || fail "groff on $program.1: $groff_out"
  man_out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $man_out ]] || fail "man on $program.1: $man_out"
  grep -q "^\.TH ${program^^} 1 .*\"Casewright $version\"" "$page" || fail "$program.1: not version $version"
done

# The options (-x, --xyz) and settings (lines starting with a word in capitals) of a program's
# --help, each of which its page must name.
named_in_help() {
  "$bin/$1" --help | grep -oE -- '(^|[[ |])--?[a-z][a-z0-9-]*' | sed 's/^[[ |]*//'
  "$bin/$1" --help | grep -oE '^  [A-Z]{4,}' | sed 's/^ *//'
}
for program in kase recase; do
  text=$(LC_ALL=C MANWIDTH=200 man -l "$pages/$program.1" 2>/dev/null | col -b)
  count=0
  while IFS= read -r name; do
    count=$((count + 1))
    grep -qE -- "(^|[^[:alnum:]-])${name}([^[:alnum:]-]|$)" <<<"$text" ||
      fail "$program.1 does not describe $name"
  done < <(named_in_help $program | sort -u)
  ((count >= 5)) || fail "$program --help named only $count options"
done

finish_checks "manual pages passed"
