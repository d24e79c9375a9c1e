#!/usr/bin/env bash
# The word file: loading and saving the largest dictionary against sort and cp.
set -euo pipefail
python3 "$(dirname "$0")/words_peers.py" "${1:-build}"
