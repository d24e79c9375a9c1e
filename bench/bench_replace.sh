#!/usr/bin/env bash
# Replacing files whole, as every writer here does it (new contents beside the file, synced,
# renamed over it, the folder synced), against cp of the same bytes:
#   - a `words` save as kase's popup makes it (the lock, the whole largest dictionary written),
#     over an existing file;
#   - `recase -w` of the compiler tree of the Pascal sources, every Pascal file changed and
#     written, against cp of those files into a fresh folder.
# cp puts nothing on the disk before it ends, so each ratio is also given against cp followed by
# a sync of each file (and folder) it wrote. Medians of several runs, the commands taking turns,
# each started with nothing left to write back.
# Usage: bench/bench_replace.sh <build-dir>   (BENCH_RUNS sets the runs, default 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
sources=${FPC_SOURCES:-/usr/share/fpcsrc/3.2.2}
runs=${BENCH_RUNS:-5}
for program in recase words_bench; do
  if [ ! -x "$build/bin/$program" ]; then
    echo "bench_replace: $build/bin/$program is missing (build with -DCASEWRIGHT_BENCH=ON)" >&2
    exit 1
  fi
done
if [ ! -d "$sources/compiler" ]; then
  echo "bench_replace: $sources/compiler not found (install the Debian package fpc-source-3.2.2)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN{printf "%.4f", b - a}'; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END{print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a / b}'; }

echo "-- a words save: the largest dictionary, over an existing file"
python3 "$root/bench/make_words.py" "$work/words" "$work/shuffled" > /dev/null
cp "$work/words" "$work/saved"
sync
saves=() copies=() synced=()
# Before each timed command, what the one before left for the disk goes there untimed.
settle() { sync -f "$work"; }
for _ in $(seq "$runs"); do
  settle; saves+=("$("$build/bin/words_bench" popup-save "$work/words" "$work/saved" | tail -1)")
  settle; start=$(now); cp "$work/words" "$work/copy"; copies+=("$(since "$start")")
  settle; start=$(now); cp "$work/words" "$work/copy"; sync "$work/copy"; synced+=("$(since "$start")")
done
cmp -s "$work/saved" "$work/words" || { echo "bench_replace: the saved words differ" >&2; exit 1; }
save=$(median "${saves[@]}") cp_s=$(median "${copies[@]}") cp_sync=$(median "${synced[@]}")
echo "$(wc -c < "$work/words") bytes: save $save s, cp $cp_s s, cp + sync $cp_sync s"
echo "RATIO words save / cp: $(ratio "$save" "$cp_s"); / (cp + sync): $(ratio "$save" "$cp_sync")"

echo "-- recase -w: every Pascal file of $sources/compiler changed and written"
cp -r "$sources/compiler" "$work/tree"
mapfile -t pascal < <(cd "$work/tree" && find . -type f \( -name '*.pas' -o -name '*.pp' -o \
  -name '*.p' -o -name '*.inc' -o -name '*.lpr' -o -name '*.dpr' -o -name '*.dpk' \) | sort)
printf 'IDENTIFIERS=U\r\nRESERVEDWORDS=U\r\n' > "$work/upper.cfg"
printf 'IDENTIFIERS=L\r\nRESERVEDWORDS=L\r\n' > "$work/lower.cfg"
: > "$work/no.words"
recase_w() { "$build/bin/recase" -w --config "$work/$1.cfg" --words "$work/no.words" "$work/tree"; }
copy_tree() { mkdir "$work/copied"; (cd "$work/tree" && cp --parents "${pascal[@]}" "$work/copied"); }
recase_w upper  # every later run changes every file
sync
writes=() copies=() synced=()
for round in $(seq "$runs"); do
  config=lower; [ $((round % 2)) -eq 0 ] && config=upper
  settle; start=$(now); recase_w "$config"; writes+=("$(since "$start")")
  rm -rf "$work/copied"; settle; start=$(now); copy_tree; copies+=("$(since "$start")")
  rm -rf "$work/copied"; settle; start=$(now); copy_tree
  (cd "$work/copied" && find . -type d -exec sync {} + && sync "${pascal[@]}")
  synced+=("$(since "$start")")
done
bytes=$(cd "$work/tree" && cat "${pascal[@]}" | wc -c)
write=$(median "${writes[@]}") cp_s=$(median "${copies[@]}") cp_sync=$(median "${synced[@]}")
echo "${#pascal[@]} files, $bytes bytes: recase -w $write s, cp $cp_s s, cp + sync $cp_sync s"
echo "RATIO recase -w / cp: $(ratio "$write" "$cp_s"); / (cp + sync): $(ratio "$write" "$cp_sync")"
