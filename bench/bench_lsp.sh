#!/usr/bin/env bash
# recase --lsp as you type: the round trip of onTypeFormatting on a 10,000-line file with the
# largest dictionary (1,016,236 words), from a scripted client, beside the engine's own time for
# one RecaseLine on the same lines. Target: p99 under 2 ms.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
data="$build/bench-data"
mkdir -p "$data"
words="$data/words_largest.txt"
source="$data/lsp_10000_lines.pas"
first=5000
count=100
samples=2000

for program in recase lsp_recase_line_bench; do
  if [ ! -x "$build/bin/$program" ]; then
    echo "bench_lsp: $build/bin/$program is missing (build with -DCASEWRIGHT_BENCH=ON)" >&2
    exit 1
  fi
done
[ -d "$here/../tests/lsp/node_modules" ] || npm ci --prefix "$here/../tests/lsp" --no-audit --no-fund
[ -s "$words" ] || python3 "$here/make_words.py" "$words" "$data/words_largest_shuffled.txt" >/dev/null
python3 "$here/make_pascal_file.py" "$words" 10000 "$source"

client=$(node "$here/lsp_latency.js" "$build/bin/recase" "$(realpath "$words")" "$(realpath "$source")" \
  "$first" "$count" "$samples")
# The same run with the client and the server ahead of every other process (root only): what is
# left of the tail is the server's own, not the scheduler's on a busy machine.
priority='{}'
if [ "$(id -u)" -eq 0 ] && command -v chrt >/dev/null; then
  priority=$(chrt -f 10 node "$here/lsp_latency.js" "$build/bin/recase" "$(realpath "$words")" \
    "$(realpath "$source")" "$first" "$count" "$samples")
fi
engine=$("$build/bin/lsp_recase_line_bench" --words="$words" --source="$source" --first="$first" \
  --count="$count" --benchmark_format=json --benchmark_min_time=0.3 --benchmark_repetitions=7 \
  --benchmark_report_aggregates_only=true 2>/dev/null)

python3 - "$client" "$engine" "$(wc -l < "$words")" "$priority" <<'PY'
import json, os, sys
client = json.loads(sys.argv[1])
priority = json.loads(sys.argv[4])
engine = {b["run_name"]: b["real_time"] / 1000.0 for b in json.loads(sys.argv[2])["benchmarks"]
          if b.get("aggregate_name") == "median"}
line = engine["BM_TextRecaserRecaseLine"]
walk = engine["BM_KaseLineWalk"]
print(f"onTypeFormatting, 10000-line file, {int(sys.argv[3])} words, {client['samples']} requests "
      "(a blank typed at the end of lines 5000-5099):")
print(f"  round trip   median {client['median_ms']:.3f} ms   p99 {client['p99_ms']:.3f} ms   "
      f"max {client['max_ms']:.3f} ms")
if priority:
    print(f"  at real-time priority (chrt -f 10): median {priority['median_ms']:.3f} ms   "
          f"p99 {priority['p99_ms']:.3f} ms   max {priority['max_ms']:.3f} ms")
print(f"  RecaseLine   {line:.3f} ms per line (tokenizer + line walk); line walk alone {walk:.3f} ms"
      " (medians of 7 runs)")
print(f"  median / RecaseLine = {client['median_ms'] / line:.1f}   p99 / RecaseLine = "
      f"{client['p99_ms'] / line:.1f}")
verdict = "met" if client["p99_ms"] < 2.0 else "NOT met"
load = os.getloadavg()[0]
print(f"  target p99 < 2 ms: {verdict} (load average {load:.1f} on {os.cpu_count()} cores)")
PY
