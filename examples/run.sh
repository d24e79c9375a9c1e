#!/usr/bin/env bash
# Starts kase on the example file in the current terminal. kase finds bp.xxx and words beside
# itself in the build's bin folder.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
if [ ! -x "$build/bin/kase" ]; then
  echo "run: $build/bin/kase is missing; run make first" >&2
  exit 1
fi
exec "$build/bin/kase" examples/hello.pas
