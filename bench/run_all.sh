#!/usr/bin/env bash
# Runs every benchmark script of the project against the given build folder.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
status=0
for script in bench/bench_*.sh; do
  [ -e "$script" ] || continue
  echo "== $script"
  bash "$script" "$build" || status=1
done
exit $status
