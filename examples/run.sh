#!/usr/bin/env bash
# Starts kase on the example file in the current terminal.
set -euo pipefail
build=${1:-build}
if [ ! -x "$build/bin/kase" ]; then
  echo "kase is not built yet: the launcher has not landed." >&2
  exit 1
fi
exec "$build/bin/kase" examples/hello.pas
