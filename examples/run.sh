#!/usr/bin/env bash
# Starts kase on a copy of the example in the current terminal: examples/hello.pas is copied to
# BUILD/run/hello.pas afresh each time and edited there, so no file of the repository changes.
# kase runs in that folder and finds bp.xxx and words beside itself in BUILD/bin.
#
#   run.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -x "$build/bin/kase" ]; then
  echo "run: $build/bin/kase is missing; run make first" >&2
  exit 1
fi
kase=$(cd "$build/bin" && pwd)/kase
mkdir -p "$build/run"
cp -f examples/hello.pas "$build/run/hello.pas"
echo "Editing a copy of examples/hello.pas: $build/run/hello.pas"
cd "$build/run"
exec "$kase" hello.pas
