#!/usr/bin/env bash
# grafter's speed and memory: copies a block with 200 MB of resource data into a new file,
# timed against cp of the same file (medians of several runs, page cache warm for both), and
# shows grafter's peak memory for 20 MB and 200 MB of resource data.
# Usage: bench/bench_grafter.sh <build-dir>   (BENCH_RUNS sets the runs per program, default 7)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
grafter=$build/bin/grafter
runs=${BENCH_RUNS:-7}
[ -x "$grafter" ] || { echo "no $grafter: build first" >&2; exit 1; }

# Everything large lives in one temporary folder, removed however the script ends.
work=$(mktemp -d "${TMPDIR:-/tmp}/grafter-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

mb=$((1024 * 1024))
bash "$root/bench/grafter/make_resource_file.sh" "$work/big.res" $((200 * mb))
bash "$root/bench/grafter/make_resource_file.sh" "$work/small.res" $((20 * mb))
cat "$work/big.res" "$work/small.res" >/dev/null  # warm the page cache

# Milliseconds one command takes, its output dropped.
elapsed_ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The copy has to be right before its time means anything.
"$grafter" "$work/big.res" "$work/check.res" >/dev/null
cmp -s "$work/big.res" "$work/check.res" || { echo "grafter's copy differs" >&2; exit 1; }
rm -f "$work/check.res"

# Alternate the two programs so that both meet the same disk and cache state.
grafter_times=()
cp_times=()
for ((i = 0; i < runs; i++)); do
  rm -f "$work/out.res" "$work/out.cp"
  grafter_times+=("$(elapsed_ms "$grafter" "$work/big.res" "$work/out.res")")
  cp_times+=("$(elapsed_ms cp "$work/big.res" "$work/out.cp")")
done
rm -f "$work/out.res" "$work/out.cp"
grafter_ms=$(printf '%s\n' "${grafter_times[@]}" | median)
cp_ms=$(printf '%s\n' "${cp_times[@]}" | median)
ratio=$(awk -v g="$grafter_ms" -v c="$cp_ms" 'BEGIN { printf "%.2f", g / (c > 0 ? c : 1) }')

peak_kb() {
  rm -f "$work/peak.res"
  /usr/bin/time -f %M "$grafter" "$1" "$work/peak.res" 2>&1 >/dev/null | tail -1
}
peak_small=$(peak_kb "$work/small.res")
peak_big=$(peak_kb "$work/big.res")

echo "grafter runs (ms): ${grafter_times[*]}"
echo "cp runs (ms):      ${cp_times[*]}"
verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.5 ? "within" : "ABOVE") }')
echo "grafter 200 MB: median ${grafter_ms} ms, cp ${cp_ms} ms, ratio ${ratio} (${verdict} the 1.5 target);" \
  "peak memory ${peak_small} KB at 20 MB, ${peak_big} KB at 200 MB"
