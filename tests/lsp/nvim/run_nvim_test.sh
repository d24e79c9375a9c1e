#!/usr/bin/env bash
# Neovim's built-in client against recase --lsp, set up with the README's snippet for Neovim 0.7
# (Debian 12's): formats a Pascal file, then adds a word with a code action. The buffer must read
# as recase writes the file, and the word file gain the word.
# usage: run_nvim_test.sh RECASE NVIM
set -euo pipefail
recase=$(realpath "$1")
nvim=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The snippet runs recase from PATH, as a user's would.
mkdir "$work/bin"
ln -s "$recase" "$work/bin/recase"
bash "$here/../readme_snippet.sh" "$here/../../../README.md" "Neovim 0.7 (Debian 12's" \
  >"$work/init.lua"
printf 'begin end.\n' >"$work/second.pas"

# The dictionary and the file to edit, the same for every editor's test.
cp "$here/../editor_fixture/words" "$here/../editor_fixture/demo.pas" "$work/"
original=$(cat "$work/demo.pas")

# What the buffer must read after formatting: recase's output with the same settings.
(cd "$work" && "$recase" demo.pas > formatted.expected)
! cmp -s "$work/formatted.expected" "$work/demo.pas" || { echo "nothing to format"; exit 1; }

(cd "$work" && PATH="$work/bin:$PATH" HOME=$work XDG_CONFIG_HOME=$work XDG_DATA_HOME=$work \
  XDG_STATE_HOME=$work WORKSPACE=$work \
  timeout 90 "$nvim" --headless --clean -u "$work/init.lua" -i NONE -n \
  -c "luafile $here/e2e.lua" > "$work/nvim.log" 2>&1) || {
  echo "neovim failed:"; cat "$work/nvim.log"; exit 1; }

cmp "$work/formatted.expected" "$work/formatted.out" || {
  echo "the formatted buffer differs from recase's output:"
  diff "$work/formatted.expected" "$work/formatted.out" || true
  exit 1
}
[ "$(cat "$work/demo.pas")" = "$original" ] || { echo "the file on disk was written"; exit 1; }

# The code action added BlockCount, in its spelling, as kase writes the word file.
printf 'BlockCount\r\nWriteLn\r\nMaxInt\r\nSizeOf\r\nInc\r\n' > "$work/words.expected"
cmp "$work/words.expected" "$work/words" || {
  echo "the word file is not as expected:"; od -c "$work/words" | head; exit 1; }

# After the word came in, the server re-cased the buffer: as recase now writes it.
(cd "$work" && "$recase" edited.pas > after.expected)
cmp "$work/after.expected" "$work/after.out" || {
  echo "the buffer after adding the word differs from recase's output:"
  diff "$work/after.expected" "$work/after.out" || true
  exit 1
}
grep -q 'BlockCount := SizeOf(MaxInt)' "$work/after.out"
echo "1 passed, 0 failed"
