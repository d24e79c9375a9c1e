#!/usr/bin/env bash
# grafter's speed and memory, each case timed against cp (medians of several runs, the two
# programs alternating, page cache warm for both):
#   - a block with 200 MB of resource data into a new file, against cp of the resource file;
#   - the same block into an existing NE executable of about 200 MB (its own 200 MB block
#     replaced), against cp of that executable;
#   - a hostile 64 MB file whose trailing records jump between its two halves, as source and
#     as destination (both refused after a bounded search), against cp of that file;
#   - grafter's peak memory for 20 MB and 200 MB of resource data.
# grafter puts its result on the disk (fsync) before renaming it into place, which cp does not:
# each ratio is also given against cp followed by a sync of the copy. The target for a new
# destination is against cp + sync, once with the source beside it (the kernel copies file to
# file) and once with the source on another file system (/dev/shm, where it is one: the bytes go
# through memory), each printed as a TARGET line.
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
bash "$root/bench/grafter/make_resource_file.sh" "$work/other.res" $((200 * mb))
python3 "$root/bench/grafter/make_hostile_file.py" "$work/hostile.exe" $((64 * mb))
# An NE executable: a DOS header whose word at 3Ch points to an "NE" header at 40h, 4 KiB of
# code, then a block of its own.
{
  printf 'MZ'; head -c 58 /dev/zero | tr '\0' 'a'; printf '\x40\x00aa'
  printf 'NE'; head -c 4030 /dev/zero | tr '\0' 'c'
  cat "$work/other.res"
} >"$work/app.exe.template"
rm -f "$work/other.res"
printf 'plain text, no block\r\n' >"$work/plain.txt"
cat "$work"/* >/dev/null  # warm the page cache

# Milliseconds one command takes, its output dropped; a refusal (exit 1) is timed as well.
elapsed_ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null || [ $? -eq 1 ]
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v g="$1" -v c="$2" 'BEGIN { printf "%.2f", g / (c > 0 ? c : 1) }'; }
cp_sync() { cp "$1" "$2" && sync "$2"; }

# The results have to be right before their times mean anything.
"$grafter" "$work/big.res" "$work/check.res" >/dev/null
cmp -s "$work/big.res" "$work/check.res" || { echo "grafter's copy differs" >&2; exit 1; }
cp "$work/app.exe.template" "$work/check.exe"
"$grafter" "$work/big.res" "$work/check.exe" >/dev/null
cmp -s <(head -c 4096 "$work/app.exe.template"; cat "$work/big.res") "$work/check.exe" ||
  { echo "grafter's executable differs" >&2; exit 1; }
rm -f "$work/check.res" "$work/check.exe"
cp "$work/hostile.exe" "$work/hostile.copy"
if "$grafter" "$work/hostile.exe" "$work/none.res" >/dev/null ||
  "$grafter" "$work/plain.txt" "$work/hostile.copy" >/dev/null; then
  echo "grafter took the hostile file" >&2
  exit 1
fi
cmp -s "$work/hostile.exe" "$work/hostile.copy" || { echo "hostile file changed" >&2; exit 1; }
[ ! -e "$work/none.res" ] || { echo "a refused run made a file" >&2; exit 1; }
rm -f "$work/hostile.copy"

# Runs `runs` rounds of: prepare (untimed), grafter, prepare the copy, cp, prepare the copy,
# cp + sync; prints "grafter-median cp-median cp-sync-median". Each timed command starts with
# nothing left to write back, so none pays for the one before.
compare() {
  local prepare=$1 grafter_args=$2 copied=$3 prepare_copy=${4:-'rm -f "$work/out.cp"'}
  local g=() c=() s=()
  for ((i = 0; i < runs; i++)); do
    eval "$prepare"
    sync
    # shellcheck disable=SC2086
    g+=("$(elapsed_ms "$grafter" $grafter_args)")
    eval "$prepare_copy"
    sync
    c+=("$(elapsed_ms cp "$copied" "$work/out.cp")")
    eval "$prepare_copy"
    sync
    s+=("$(elapsed_ms cp_sync "$copied" "$work/out.cp")")
  done
  rm -f "$work/out.cp"
  echo "$(printf '%s\n' "${g[@]}" | median) $(printf '%s\n' "${c[@]}" | median)" \
    "$(printf '%s\n' "${s[@]}" | median)"
}
# Reads "grafter-median cp-median cp-sync-median"; prints the ratios, the one against cp held to
# `target`; with `sync_target`, also a TARGET line for the ratio against cp + sync.
report() {
  local name=$1 target=$2 sync_target=${3:-}
  read -r g c s
  local r rs
  r=$(ratio "$g" "$c")
  rs=$(ratio "$g" "$s")
  verdict=$(awk -v r="$r" -v t="$target" 'BEGIN { print (r <= t ? "within" : "ABOVE") }')
  echo "grafter $name: median ${g} ms, cp ${c} ms, ratio ${r} (${verdict} the ${target} target);" \
    "cp + sync ${s} ms, ratio ${rs}"
  if [ -n "$sync_target" ]; then
    awk -v r="$rs" -v t="$sync_target" -v n="$name" -v c="$r" -v l="$(cut -d' ' -f1-3 /proc/loadavg)" \
      'BEGIN { printf "TARGET grafter %s against cp + sync: %.2f (target: at most %s) %s; against plain cp %.2f; load average %s\n", n, r, t, (r <= t ? "MET" : "MISSED"), c, l }'
  fi
}

compare 'rm -f "$work/out.res"' "$work/big.res $work/out.res" "$work/big.res" |
  report "200 MB block into a new file" 1.5 1.0
# The same from another file system, where the kernel cannot copy file to file.
shm=/dev/shm
if [ -d "$shm" ] && [ -w "$shm" ] && [ "$(stat -c %d "$shm")" != "$(stat -c %d "$work")" ]; then
  shm_work=$(mktemp -d "$shm/grafter-bench-XXXXXX")
  trap 'rm -rf "$work" "$shm_work"' EXIT
  cp "$work/big.res" "$shm_work/big.res"
  "$grafter" "$shm_work/big.res" "$work/check.res" >/dev/null
  cmp -s "$work/big.res" "$work/check.res" || { echo "grafter's copy from $shm differs" >&2; exit 1; }
  rm -f "$work/check.res"
  compare 'rm -f "$work/out.res"' "$shm_work/big.res $work/out.res" "$shm_work/big.res" |
    report "200 MB block from another file system ($shm) into a new file" 1.5 1.0
  rm -rf "$shm_work"
else
  echo "grafter from another file system: $shm is not one here; not measured"
fi
# cp writes over an existing copy of the executable, as grafter replaces an existing file.
compare 'cp "$work/app.exe.template" "$work/app.exe"' "$work/big.res $work/app.exe" \
  "$work/app.exe.template" 'cp "$work/app.exe.template" "$work/out.cp"' |
  report "200 MB block into a 200 MB NE executable" 1.5
compare ':' "$work/hostile.exe $work/none.res" "$work/hostile.exe" |
  report "hostile 64 MB file as source" 1.0
compare ':' "$work/plain.txt $work/hostile.exe" "$work/hostile.exe" |
  report "hostile 64 MB file as destination" 1.0
rm -f "$work/out.res" "$work/app.exe"

# Kilobytes; a refused run (exit 1) is measured as well.
peak_kb() {
  rm -f "$work/peak.res"
  { /usr/bin/time -f %M "$grafter" "$1" "$2" 2>&1 >/dev/null || true; } | tail -1
}
peak_small=$(peak_kb "$work/small.res" "$work/peak.res")
peak_big=$(peak_kb "$work/big.res" "$work/peak.res")
cp "$work/app.exe.template" "$work/app.exe"
peak_exe=$(peak_kb "$work/big.res" "$work/app.exe")
peak_hostile=$(peak_kb "$work/hostile.exe" "$work/peak.res")
echo "grafter peak memory: ${peak_small} KB at 20 MB, ${peak_big} KB at 200 MB," \
  "${peak_exe} KB into the 200 MB executable, ${peak_hostile} KB on the hostile file"
