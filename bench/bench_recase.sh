#!/usr/bin/env bash
# Mode D (dictionary) against mode C (capitalise) on the compiler sources of the Pascal compiler
# package, with a dictionary harvested from its run-time library and with the largest dictionary
# (bench/make_words.py); and the worst case of one 255-letter identifier against the largest
# dictionary. Uses the binaries of the given build.
#
# usage: bench_recase.sh [BUILD] [--callgrind]
#   --callgrind: instead of timing, count the instructions of one pass over the lines in each
#   mode under callgrind (repeatable on a loaded machine) and print their ratios.
set -euo pipefail
build=${1:-build}
mode=${2:-}
sources=${FPC_SOURCES:-/usr/share/fpcsrc/3.2.2}
bench="$build/bin/recase_bench"
corpus="$build/bin/recase_corpus"

if [ ! -x "$bench" ] || [ ! -x "$corpus" ]; then
  echo "bench_recase: $bench or $corpus is missing (configure with -DCASEWRIGHT_BENCH=ON and build)" >&2
  exit 1
fi
if [ ! -d "$sources/compiler" ] || [ ! -d "$sources/rtl" ]; then
  echo "bench_recase: $sources not found (install the Debian package fpc-source-3.2.2)" >&2
  exit 1
fi

words="$build/bench-data/rtl_words.txt"
mkdir -p "$(dirname "$words")"
"$corpus" harvest "$sources/rtl" "$words"
largest="$build/bench-data/largest_words.txt"
[ -s "$largest" ] || python3 "$(dirname "$0")/make_words.py" "$largest" "$largest.shuffled" >/dev/null
if [ "$mode" = --callgrind ]; then
  declare -A counted
  for name in lines/mode_C lines/mode_D lines/mode_D_largest; do
    out=$(mktemp)
    valgrind --tool=callgrind --toggle-collect='*CountedPass*' --callgrind-out-file=/dev/null \
      "$bench" --source="$sources/compiler" --words="$words" --largest="$largest" --count="$name" \
      >/dev/null 2>"$out"
    counted[$name]=$(sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$out")
    rm -f "$out"
    echo "instructions $name: ${counted[$name]}"
  done
  for name in lines/mode_D lines/mode_D_largest; do
    awk -v d="${counted[$name]}" -v c="${counted[lines/mode_C]}" -v n="$name" 'BEGIN {
      r = d / c; printf "TARGET instructions %s / lines/mode_C: %.2f (target \342\211\244 3) %s\n", n, r,
      r <= 3 ? "MET" : "MISSED" }'
  done
  exit 0
fi
"$bench" --source="$sources/compiler" --words="$words" --largest="$largest" --benchmark_min_time=0.5 \
  --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
