#!/usr/bin/env bash
# recase on code nobody here wrote: how many identifiers a learnt dictionary restores, against a
# list of whole identifiers and against capitalising; its speed with -j 1 and -j 2 against ptop
# (the Pascal formatter the compiler package ships, run once per file) and against cat of the
# same files (the floor: reading them); and its peak memory.
# Usage: bench/bench_recase_tool.sh <build-dir>
#   RECASE_BENCH_PARTS="accuracy speed memory" (the default) chooses the parts that run.
set -euo pipefail
export LC_ALL=C  # the clock and awk read decimal points
build=${1:-build}
parts=" ${RECASE_BENCH_PARTS:-accuracy speed memory} "
sources=${FPC_SOURCES:-/usr/share/fpcsrc/3.2.2}
bin="$build/bin"
for program in recase recase_corpus; do
  if [ ! -x "$bin/$program" ]; then
    echo "bench_recase_tool: $bin/$program is missing (build with -DCASEWRIGHT_BENCH=ON)" >&2
    exit 1
  fi
done
if [ ! -d "$sources/packages" ] || [ ! -d "$sources/compiler" ]; then
  echo "bench_recase_tool: $sources not found (install the Debian package fpc-source-3.2.2)" >&2
  exit 1
fi
recase=$(cd "$bin" && pwd)/recase
corpus=$(cd "$bin" && pwd)/recase_corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No KASE.CFG of the user's may creep in: every run names its settings.
printf 'REM the initial class modes\r\n' > "$work/default.cfg"
printf 'IDENTIFIERS=C\r\n' > "$work/capitalise.cfg"

if [[ $parts == *" accuracy "* ]]; then
echo "-- accuracy: $sources/packages split 4 to 1 by a hash of each path"
"$corpus" split "$sources/packages" "$work/learn" "$work/test"
(cd "$work" && /usr/bin/time -f "%e %M" -o learn.time "$recase" --learn -o learnt.words learn)
read -r learn_s learn_kb < "$work/learn.time"
echo "learning took $learn_s s, peak memory $learn_kb KB, for $(du -shL "$work/learn" | cut -f1) of sources"
cp -r "$work/test" "$work/restored"
cp -r "$work/test" "$work/capitalised"
"$recase" -w --config "$work/default.cfg" --words "$work/learnt.words" "$work/restored"
"$recase" -w --config "$work/capitalise.cfg" --words "$work/learnt.words" "$work/capitalised"
"$corpus" score "$sources/packages" "$work/restored" "$work/capitalised"
fi

"$corpus" harvest "$sources/rtl" "$work/rtl.words" > /dev/null
files=("$sources"/compiler/*.pas)
if [[ $parts == *" speed "* ]]; then
echo "-- speed: the .pas files at the top of $sources/compiler"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "load average before: $load_before on $(nproc) cores (other work slows all runs alike)"
megabytes=$(cat "${files[@]}" | wc -c | awk '{printf "%.1f", $1 / 1e6}')
echo "${#files[@]} files, $megabytes MB; dictionary: $(wc -l < "$work/rtl.words") words"
ptop=$(command -v ptop || true)
# Each run timed to the microsecond (bash's clock, no process started for it); the best of seven
# rounds, the commands taking turns within each round, so a busy spell of the machine weighs on
# all of them alike.
timed() {
  local start=$EPOCHREALTIME
  "$@" > /dev/null 2>&1 || true
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN{printf "%.4f", b - a}'
}
smaller() { awk -v a="$1" -v b="$2" 'BEGIN{print (b == "" || a < b) ? a : b}'; }
run_ptop() { for f in "${files[@]}"; do "$ptop" "$f" "$work/ptop.out"; done; }
j1= j2= pt= ct=
for _ in 1 2 3 4 5 6 7; do
  j1=$(smaller "$(timed "$recase" -l -j 1 --config "$work/default.cfg" --words "$work/rtl.words" "${files[@]}")" "$j1")
  j2=$(smaller "$(timed "$recase" -l -j 2 --config "$work/default.cfg" --words "$work/rtl.words" "${files[@]}")" "$j2")
  ct=$(smaller "$(timed cat "${files[@]}")" "$ct")
  if [ -n "$ptop" ]; then
    pt=$(smaller "$(timed bash -c "$(declare -p files work ptop); $(declare -f run_ptop); run_ptop")" "$pt")
  fi
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
echo "recase -l -j 1: $j1 s"
echo "recase -l -j 2: $j2 s"
echo "cat of the same files: $ct s"
# A time too short to measure counts as a microsecond.
at_least() { awk -v t="$1" 'BEGIN{print (t < 1e-6) ? 1e-6 : t}'; }
if [ -n "$ptop" ]; then
  echo "ptop, once per file: $pt s"
  awk -v p="$pt" -v a="$(at_least "$j1")" 'BEGIN{r = p / a; printf "TARGET recase -l -j 1 speed-up over ptop, file by file: %.2f (target: at least 5) %s\n", r, (r >= 5) ? "MET" : "MISSED"}'
else
  echo "ptop not found (Debian package fpc): no comparison"
fi
awk -v a="$j1" -v c="$(at_least "$ct")" 'BEGIN{printf "recase -l -j 1 against cat of the same files (the floor): %.1f times cat'"'"'s time\n", a / c}'
awk -v a="$j1" -v b="$(at_least "$j2")" -v l="$load_before / $load_after" -v n="$(nproc)" 'BEGIN{r = a / b; printf "TARGET recase -l -j 2 speed-up over -j 1: %.2f (target: at least 1.8 on a quiet machine) %s; load average before / after: %s on %d cores\n", r, (r >= 1.8) ? "MET" : "MISSED", l, n}'
fi

if [[ $parts == *" memory "* ]]; then
echo "-- peak memory"
# sed reads to the end: head could leave ls to die of a closed pipe, which ends the script.
largest=$(ls -S "${files[@]}" | sed -n 1p)
peak() {
  /usr/bin/time -f %M -o "$work/time" "$@" > /dev/null 2>&1
  tail -1 "$work/time"
}
tree_kb=$(peak "$recase" -l -j 2 --config "$work/default.cfg" --words "$work/rtl.words" "$sources/compiler")
one_kb=$(peak "$recase" -l -j 2 --config "$work/default.cfg" --words "$work/rtl.words" "$largest")
none_kb=$(peak "$recase" -l -j 2 --config "$work/default.cfg" --words "$work/rtl.words" "$work/default.cfg")
tree_mb=$(du -sm "$sources/compiler" | cut -f1)
echo "largest file: $(basename "$largest"), $(( $(wc -c < "$largest") / 1024 )) KB; whole compiler tree: $tree_mb MB"
echo "PEAK MEMORY recase -l -j 2: whole compiler tree $tree_kb KB, the largest file alone $one_kb KB, dictionary only $none_kb KB"
fi
