#!/usr/bin/env bash
# recase --learn on growing inputs: generated trees of 100 k, 400 k and 4 M distinct identifiers
# (time and peak memory per identifier show whether it grows linearly), and Free Pascal's
# sources as a stand-in for a large real tree. Every run uses -j 2; the dictionary must not
# depend on it, which the Free Pascal run checks against -j 1.
set -euo pipefail
build=${1:-build}
sources=${FPC_SOURCES:-/usr/share/fpcsrc/3.2.2}
recase="$build/bin/recase"
if [ ! -x "$recase" ]; then
  echo "bench_learn: $recase is missing" >&2
  exit 1
fi
recase=$(cd "$(dirname "$recase")" && pwd)/recase
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores (other work slows all runs alike)"
# Runs recase --learn on $2 with -j $1; leaves "seconds kilobytes cpu-seconds" in $work/time
# (the processor time tells more than the elapsed time when other work shares the machine).
learn() {
  /usr/bin/time -f "%e %M %U %S" -o "$work/time" "$recase" --learn -o "$work/words.$1" -j "$1" \
    "$2" > /dev/null
  local e m u s  # the caller's $s is the seconds of a run it reports
  read -r e m u s < "$work/time"
  awk -v e="$e" -v m="$m" -v u="$u" -v s="$s" 'BEGIN{print e, m, u + s}' > "$work/time"
}
status() { awk -v v="$1" -v t="$2" 'BEGIN{print (v <= t) ? "MET" : "MISSED"}'; }

declare -A seconds kilobytes
for n in 100000 400000 4000000; do
  rm -rf "$work/tree"
  python3 "$here/make_learn_tree.py" "$n" "$work/tree"
  megabytes=$(du -sm "$work/tree" | cut -f1)
  learn 2 "$work/tree"
  read -r s kb cpu < "$work/time"
  seconds[$n]=$s
  kilobytes[$n]=$kb
  awk -v n="$n" -v s="$s" -v kb="$kb" -v mb="$megabytes" -v cpu="$cpu" 'BEGIN{
    printf "%d identifiers, %d MB of source: %.2f s (%.2f s of processor time), %.0f MB peak; %.2f us and %.0f bytes per identifier\n",
           n, mb, s, cpu, kb / 1024, s * 1e6 / n, kb * 1024 / n }'
done
rm -rf "$work/tree"

s=${seconds[4000000]}
mb=$(awk -v kb="${kilobytes[4000000]}" 'BEGIN{printf "%.0f", kb / 1024}')
echo "TARGET learn 4 M identifiers, time: $s s (target <= 60 s) $(status "$s" 60)"
echo "TARGET learn 4 M identifiers, peak memory: $mb MB (target <= 1024 MB) $(status "$mb" 1024)"
# Linear: the cost of an identifier at 4 M is about its cost at 100 k (1.5 allows for caches).
time_ratio=$(awk -v a="${seconds[4000000]}" -v b="${seconds[100000]}" 'BEGIN{printf "%.2f", (a / 4e6) / (b / 1e5)}')
memory_ratio=$(awk -v a="${kilobytes[4000000]}" -v b="${kilobytes[100000]}" 'BEGIN{printf "%.2f", (a / 4e6) / (b / 1e5)}')
echo "RATIO learn time per identifier, 4 M / 100 k: $time_ratio (target <= 1.5) $(status "$time_ratio" 1.5)"
echo "RATIO learn memory per identifier, 4 M / 100 k: $memory_ratio (target <= 1.5) $(status "$memory_ratio" 1.5)"

if [ ! -d "$sources/packages" ]; then
  echo "bench_learn: $sources not found (install the Debian package fpc-source-3.2.2)" >&2
  exit 1
fi
# Free Pascal's Pascal sources alone are larger than Free Pascal's and Lazarus's together were
# when the target was set (209 MB against 140 MB), so they stand in for both.
megabytes=$(find "$sources" -type f \( -iname '*.pas' -o -iname '*.pp' -o -iname '*.p' -o \
  -iname '*.inc' -o -iname '*.lpr' -o -iname '*.dpr' -o -iname '*.dpk' \) -printf '%s\n' |
  awk '{s += $1} END {printf "%.0f", s / 1e6}')
learn 2 "$sources"
read -r s kb cpu < "$work/time"
echo "$sources: $megabytes MB of Pascal sources, -j 2: $s s ($cpu s of processor time), $((kb / 1024)) MB peak"
echo "TARGET learn Free Pascal's sources, -j 2: $s s (target <= 8 s) $(status "$s" 8)"
learn 1 "$sources"
read -r s1 kb cpu < "$work/time"
ratio=$(awk -v a="$s1" -v b="$s" 'BEGIN{printf "%.2f", a / b}')
echo "RATIO learn Free Pascal's sources, -j 1 / -j 2: $ratio ($s1 s against $s s)"
if cmp -s "$work/words.1" "$work/words.2"; then
  echo "CHECK the same dictionary for -j 1 and -j 2: MET"
else
  echo "CHECK the same dictionary for -j 1 and -j 2: MISSED"
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
