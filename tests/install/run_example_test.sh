#!/usr/bin/env bash
# What `make run` runs (examples/run.sh), typed to through standard input: kase edits a copy of
# the example in BUILD/run and saves it there; examples/hello.pas and the rest of the
# repository's top and examples/ folders stay as they were.
#
#   run_example_test.sh SOURCE BIN_FOLDER
set -euo pipefail
source=$(realpath "$1")
bin=$(realpath "$2")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A build folder of its own whose bin is this build's, so the copy lands in the scratch folder.
build=$work/build
mkdir "$build"
ln -s "$bin" "$build/bin"

listing() { (cd "$source" && ls -la . examples && sha256sum examples/*); }
before=$(listing)

# A new line at the top, F2 (save), Alt+X (leave).
printf 'uses crt;\r\033OQ\033x' >"$work/keys"
out=$(timeout 60 bash "$source/examples/run.sh" "$build" <"$work/keys" | tr -d '\r') ||
  fail "run.sh exited $?"
[[ $out == "Editing a copy of examples/hello.pas: $build/run/hello.pas"$'\n'"Casewright  Version"* ]] ||
  fail "output: $out"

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

if ((failures)); then
  echo "$failures failed"
  exit 1
fi
echo "run example passed"
