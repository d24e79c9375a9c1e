#!/usr/bin/env bash
# What `make run` runs (examples/run.sh), typed to through standard input: kase edits a copy of
# the example in BUILD/run and saves it there; examples/hello.pas and the rest of the
# repository's top and examples/ folders stay as they were. A word added in the popup goes to the
# user's own words under a scratch HOME, not into the build, and is there again after the build
# folder is removed (as `make clean` removes it).
#
#   run_example_test.sh SOURCE BIN_FOLDER
set -euo pipefail
source=$(realpath "$1")
bin=$(realpath "$2")

. "$(dirname "$0")/check_lib.sh"

# A build folder of its own whose bin is this build's, so the copy lands in the scratch folder.
build=$work/build
mkdir "$build" "$work/home"
ln -s "$bin" "$build/bin"
# Never the real user's words: a scratch home, and no XDG_CONFIG_HOME.
run() { env -u XDG_CONFIG_HOME HOME="$work/home" PATH=/usr/bin:/bin "$@"; }
personal=$work/home/.config/casewright/words
default_words=$(grep -c . "$bin/words")
default_sum=$(sha256sum <"$bin/words")

listing() { (cd "$source" && ls -lA . examples && sha256sum examples/*); }
before=$(listing)

# A new line at the top, F2 (save), Alt+Ins and a word for the dictionary, Alt+X (leave).
printf 'uses crt;\r\033OQ\033[2;3~Zorglub\r\033x' >"$work/keys"
out=$(run timeout 60 bash "$source/examples/run.sh" "$build" <"$work/keys" | tr -d '\r') ||
  fail "run.sh exited $?"
[[ $out == "Editing a copy of examples/hello.pas: $build/run/hello.pas"$'\n'"Casewright  Version"* ]] ||
  fail "output: $out"
[[ $out == *"Words: $default_words"$'\n'" Insert word: ZorglubWords: $((default_words + 1))" ]] ||
  fail "word counts: $out"

copy=$build/run/hello.pas
if [[ -f $copy ]]; then
  # The typed line on top of the example; kase may have re-cased any of it.
  expected=$(printf 'uses crt;\n'; tr -d '\r' <"$source/examples/hello.pas")
  [[ $(tr -d '\r' <"$copy") == "$expected" ]] && fail "the copy was saved without re-casing"
  copied=$(tr -d '\r' <"$copy")
  [[ ${copied,,} == "${expected,,}" ]] || fail "the copy holds: $copied"
else
  fail "no copy at $copy"
fi
[[ $(listing) == "$before" ]] || fail "the repository changed: $(diff <(echo "$before") <(listing))"

# The word went to the user's own words, the default's words with it; the build's are unchanged.
if [[ -f $personal ]]; then
  [[ $(grep -c . "$personal") == $((default_words + 1)) ]] ||
    fail "the user's words hold $(grep -c . "$personal") words"
  grep -qx $'Zorglub\r' "$personal" || fail "Zorglub is not in $personal"
else
  fail "no words at $personal"
fi
[[ $(sha256sum <"$bin/words") == "$default_sum" ]] || fail "the build's words changed"

# `make clean` removes the build folder; the next `make run` starts with the word.
rm -rf "$build"
mkdir "$build"
ln -s "$bin" "$build/bin"
printf '\033x' >"$work/keys"
out=$(run timeout 60 bash "$source/examples/run.sh" "$build" <"$work/keys" | tr -d '\r') ||
  fail "run.sh exited $? after the build folder was removed"
[[ $out == *"Casewright  Version 3.8"$'\n'"Words: $((default_words + 1))"$'\n'* ]] ||
  fail "after the build folder was removed: $out"

finish_checks "run example passed"
