#!/usr/bin/env bash
# A paste into the IDE under kase: the machine's requests per key and keys per second for 1,000
# pasted lines, beside the same kind of keys typed one at a time.
set -euo pipefail
python3 "$(dirname "$0")/paste_peers.py" "${1:-build}"
