#!/usr/bin/env bash
# Starts kase on a copy of the example in the current terminal: examples/hello.pas is copied to
# BUILD/run/hello.pas afresh each time and edited there, so no file of the repository changes.
#
# kase runs as an installed kase does: from BUILD/run/tree/bin, with bp.xxx and the default words
# in BUILD/run/tree/lib/casewright. So it finds the user's own words
# (~/.config/casewright/words, or under $XDG_CONFIG_HOME) before the default, and words added in
# its popup go there, not into the build: they outlive `make clean`.
#
#   run.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
for file in kase bp.xxx words; do
  if [ ! -e "$build/bin/$file" ]; then
    echo "run: $build/bin/$file is missing; run make first" >&2
    exit 1
  fi
done
tree=$build/run/tree
mkdir -p "$tree/bin" "$tree/lib/casewright"
# Each file is put in place whole (a copy renamed over the old one), so a kase still running
# from an earlier `make run` keeps its program.
place() {
  cp -f "$1" "$2.new"
  mv -f "$2.new" "$2"
}
place "$build/bin/kase" "$tree/bin/kase"
place "$build/bin/bp.xxx" "$tree/lib/casewright/bp.xxx"
place "$build/bin/words" "$tree/lib/casewright/words"
kase=$(cd "$tree/bin" && pwd)/kase
cp -f examples/hello.pas "$build/run/hello.pas"
echo "Editing a copy of examples/hello.pas: $build/run/hello.pas"
cd "$build/run"
exec "$kase" hello.pas
