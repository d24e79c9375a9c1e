#!/usr/bin/env bash
# recase --lsp formatting a whole 50 MB document whose every identifier needs re-casing (millions
# of edits): the time from the request to the last byte of the reply read by a scripted client,
# the server's peak memory above its memory with the dictionary loaded and no document, and the
# edits checked against what `recase` writes as a filter. Targets: at most 10 s; at most 4 times
# the document's size; the edits exact and minimal.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
data="$build/bench-data"
mkdir -p "$data"
words="$data/words_largest.txt"
source="$data/lsp_format_50mb.pas"
expected="$data/lsp_format_50mb.expected"

if [ ! -x "$build/bin/recase" ]; then
  echo "bench_lsp_format: $build/bin/recase is missing" >&2
  exit 1
fi
[ -s "$words" ] || python3 "$here/make_words.py" "$words" "$data/words_largest_shuffled.txt" >/dev/null
[ -s "$source" ] || python3 "$here/make_lsp_format_file.py" "$words" 50000000 "$source"
"$build/bin/recase" --words "$words" <"$source" >"$expected"

client=$(python3 "$here/lsp_format_client.py" "$build/bin/recase" "$words" "$source" "$expected")
# Once more with the client and the server ahead of every other process (root only): what is left
# is the server's own time, not the scheduler's on a busy machine. The edits were checked above.
priority='{}'
if [ "$(id -u)" -eq 0 ] && command -v chrt >/dev/null; then
  priority=$(chrt -f 10 python3 "$here/lsp_format_client.py" "$build/bin/recase" "$words" \
    "$source" "$expected" --no-check)
fi

python3 - "$client" "$priority" <<'PY'
import json, os, sys
run = json.loads(sys.argv[1])
priority = json.loads(sys.argv[2])
mb = run["document_bytes"] / 1e6
kb = 1024
document_kb = run["document_bytes"] / kb
print(f"textDocument/formatting of a {mb:.1f} MB document, {run['edits']} edits, "
      f"a reply of {run['response_bytes'] / 1e6:.0f} MB:")
print(f"  round trip {run['seconds']:.2f} s (reply header after {run['header_seconds']:.2f} s), "
      f"server processor time {run['server_cpu_seconds']:.2f} s")
if priority:
    print(f"  at real-time priority (chrt -f 10): round trip {priority['seconds']:.2f} s, "
          f"server processor time {priority['server_cpu_seconds']:.2f} s")
baseline = run["baseline_kb"]
print(f"  resident: {baseline / kb:.0f} MB with the dictionary and no document "
      f"(the dictionary {(baseline - run['before_words_kb']) / kb:.0f} MB); peak "
      f"{(run['open_peak_kb'] - baseline) / kb:.0f} MB above it while opening, "
      f"{(run['format_peak_kb'] - baseline) / kb:.0f} MB while formatting"
      + ("" if run["peak_reset"] else " (peaks not resettable: counted from the start)"))
ratio = (run["peak_kb"] - baseline) / document_kb
load = os.getloadavg()[0]


def target(name, figure, goal, met):
    print(f"TARGET {name}: {figure} (target {goal}) {'MET' if met else 'MISSED'}")


target("memory while formatting, peak above the server with its dictionary", f"{ratio:.2f} x the document",
       "<= 4 x", ratio <= 4)
target("50 MB document formatted, request to the last byte read",
       f"{run['seconds']:.2f} s (load average {load:.1f} on {os.cpu_count()} cores)", "<= 10 s",
       run["seconds"] <= 10)
exact = not run["errors"] and run["edits"] > 1000000
target("edits minimal and exact",
       f"{run['edits']} edits, applied they give the filter's text" if exact
       else "; ".join(run["errors"]) or "too few edits", "all", exact)
PY
