#!/usr/bin/env bash
# recase on code nobody here wrote: how many identifiers a learnt dictionary restores, against a
# list of whole identifiers and against capitalising; its speed with -j 1 and -j 2 against ptop
# (the Pascal formatter the compiler package ships, run once per file); and its peak memory.
set -euo pipefail
build=${1:-build}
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

echo "-- speed: the .pas files at the top of $sources/compiler"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores (other work slows all runs alike)"
"$corpus" harvest "$sources/rtl" "$work/rtl.words"
files=("$sources"/compiler/*.pas)
megabytes=$(cat "${files[@]}" | wc -c | awk '{printf "%.1f", $1 / 1e6}')
echo "${#files[@]} files, $megabytes MB; dictionary: $(wc -l < "$work/rtl.words") words"
ptop=$(command -v ptop || true)
# Each run timed with /usr/bin/time; the best of seven rounds, the three commands taking turns
# within each round, so a busy spell of the machine weighs on all of them alike.
timed() {
  /usr/bin/time -f %e -o "$work/time" "$@" > /dev/null 2>&1
  tail -1 "$work/time"
}
smaller() { awk -v a="$1" -v b="$2" 'BEGIN{print (b == "" || a < b) ? a : b}'; }
run_ptop() { for f in "${files[@]}"; do "$ptop" "$f" "$work/ptop.out"; done; }
j1= j2= pt=
for _ in 1 2 3 4 5 6 7; do
  j1=$(smaller "$(timed "$recase" -l -j 1 --config "$work/default.cfg" --words "$work/rtl.words" "${files[@]}")" "$j1")
  j2=$(smaller "$(timed "$recase" -l -j 2 --config "$work/default.cfg" --words "$work/rtl.words" "${files[@]}")" "$j2")
  if [ -n "$ptop" ]; then
    pt=$(smaller "$(timed bash -c "$(declare -p files work ptop); $(declare -f run_ptop); run_ptop")" "$pt")
  fi
done
echo "recase -l -j 1: $j1 s"
echo "recase -l -j 2: $j2 s"
if [ -n "$ptop" ]; then
  echo "ptop, once per file: $pt s"
  awk -v p="$pt" -v a="$j1" 'BEGIN{r = p / a; printf "RATIO ptop / recase -j 1: %.2f (target: at least 2) %s\n", r, (r >= 2) ? "MET" : "MISSED"}'
else
  echo "ptop not found (Debian package fpc): no comparison"
fi
awk -v a="$j1" -v b="$j2" 'BEGIN{r = a / b; printf "RATIO recase -j 1 / -j 2: %.2f (target: at least 1.6) %s\n", r, (r >= 1.6) ? "MET" : "MISSED"}'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "-- peak memory"
largest=$(ls -S "${files[@]}" | head -1)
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
