#!/usr/bin/env bash
# recase's bash completion, as bash runs it: the script is sourced into a fresh bash, the
# command line is set as bash sets it for a completion (COMP_WORDS, COMP_CWORD) and the
# function registered for recase is called; its answers (COMPREPLY) are compared.
#
#   recase_completion_test.sh COMPLETION_SCRIPT RECASE
set -euo pipefail
script=$(realpath "$1")
recase=$(realpath "$2")

. "$(dirname "$0")/check_lib.sh"
cd "$work"
mkdir src .hidden
touch a.pas B.PP c.txt notes.inc -- -x.pas src/u.pas

# The sorted answers, one a line, for the command line given as words; the last word is the
# one being completed.
complete_words() {
  bash --norc --noprofile -c '
    source "$1"; shift
    function=$(complete -p recase | sed -n "s/.*-F \([^ ]*\) recase$/\1/p")
    [[ -n $function ]] || { echo "no completion for recase"; exit 1; }
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    "$function" recase "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$script" "$@"
}

lines() { printf '%s\n' "$@" | sort; }
check() {
  local what=$1 expected=$2
  shift 2
  local got
  got=$(complete_words "$@")
  [[ $got == "$expected" ]] || fail "$what: expected [$(tr '\n' ' ' <<<"$expected")]," \
    "got [$(tr '\n' ' ' <<<"$got")]"
}

check "an option" "--words" recase --wo
check "options by their start" "$(lines --check --color --config --cp866)" recase --c
check "Pascal files and folders" "$(lines .hidden B.PP a.pas notes.inc src)" recase ''
check "paths by their start" "src" recase s
check "inside a folder" "src/u.pas" recase src/
check "any file for --words" "$(lines -x.pas .hidden B.PP a.pas c.txt notes.inc src)" \
  recase --words ''
check "any file for -o" "c.txt" recase --learn -o c
check "any file for --config" "c.txt" recase --config c
check "nothing for -j" "" recase -j ''
check "after --, paths only" "-x.pas" recase -- -
# bash hands "--color=al" over as three words, "--color", "=" and "al".
check "colour choices after --color=" "$(lines always auto never)" recase -d --color =
check "colour choices by their start" "$(lines always auto)" recase -d --color = a
check "colour choices in one word" "--color=never" recase -d --color=n

# Every option `recase --help` names is offered.
offered=$(complete_words recase -)
while IFS= read -r option; do
  grep -qxF -- "$option" <<<"$offered" || fail "--help names $option, completion does not offer it"
done < <("$recase" --help | grep -oE -- '(^|[[ |])--?[a-z][a-z0-9-]*' | sed 's/^[[ |]*//' | sort -u)

finish_checks "recase completion passed"
