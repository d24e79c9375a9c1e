#!/usr/bin/env bash
# Emacs with eglot against recase --lsp, in a real terminal: tmux runs `emacs -nw -Q` with the
# README's eglot set-up in a detached 100x30 pane, and the test types as a user would.
#
#   run_emacs_test.sh RECASE MODE
#
# MODE pascal-mode (the mode Emacs gives a .pas file): formatting, the code action that adds a
# word, and as you type. MODE opascal-mode: as you type. Exit 0 passed, 1 failed, 77 skipped
# (no tmux, emacs or eglot).
set -euo pipefail

recase=$(realpath "$1")
mode=$2
here=$(cd "$(dirname "$0")" && pwd)
readme=$here/../../../README.md

for program in tmux emacs; do
  command -v "$program" >/dev/null || { echo "SKIP: $program is not installed"; exit 77; }
done
# Debian's elpa-eglot. `emacs -Q` skips the start-up that activates it; a user's Emacs does not.
elpa=/usr/share/emacs/site-lisp/elpa
compgen -G "$elpa/eglot-*" >/dev/null || { echo "SKIP: eglot is not installed in $elpa"; exit 77; }

work=$(mktemp -d)
# The server's socket in the work folder: removed with it.
tm() { tmux -u -S "$work/tmux.socket" "$@"; }
cleanup() {
  # Emacs is ended first and waited for, so that nothing it writes as it ends (auto-saves) lands
  # in the folder as it is removed; its server ends with the pipe Emacs held.
  local pid
  pid=$(cat "$work/emacs.pid" 2>/dev/null) || true
  if [[ -n $pid ]] && kill -TERM "$pid" 2>/dev/null; then
    for _ in {1..50}; do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  tm kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($mode): $*"
  echo "--- pane:"
  tm capture-pane -p -t emacs 2>/dev/null || true
  # What Emacs said, if it still answers.
  tm send-keys -t emacs C-g 2>/dev/null && sleep 0.2 && tm send-keys -t emacs M-: &&
    sleep 0.5 && tm send-keys -t emacs -l \
      "(with-current-buffer \"*Messages*\" (write-region nil nil \"$work/messages\"))" &&
    tm send-keys -t emacs Enter
  for _ in {1..50}; do [[ -s $work/messages ]] && break; sleep 0.1; done
  [[ -s $work/messages ]] && { echo "--- *Messages*:"; cat "$work/messages"; }
  exit 1
}

# Waits up to 30 seconds (sanitizer builds under load are slow) until `command...` succeeds;
# otherwise fails, naming `what`.
wait_until() {
  local what=$1 deadline=$((SECONDS + 30))
  shift
  while ((SECONDS < deadline)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  fail "timed out waiting for $what"
}
pane_has() { tm capture-pane -p -t emacs | grep -q "$@"; }
# A line of the pane that matches the extended regular expression whole.
wait_for_line() { wait_until "a line matching /$1/" pane_has -xE -- "$1"; }
wait_for_text() { wait_until "\"$1\"" pane_has -F -- "$1"; }
wait_for_file() { wait_until "$1" test -e "$1"; }

# tmux reads a ; ending an argument as the end of its command: that one is escaped.
type_text() {
  local text=$1
  [[ $text == *\; ]] && text="${text%;}\\;"
  tm send-keys -t emacs -l "$text"
}
press() { tm send-keys -t emacs "$@"; }
run_command() {
  press M-x
  wait_for_line 'M-x *'
  type_text "$1"
  press Enter
}
# Evaluates a Lisp expression as a user would with M-:, to read what the test cannot see.
evaluate() {
  press M-:
  wait_for_line 'Eval: *'
  type_text "$1"
  press Enter
}
# Writes the buffer (not its file) to `name` in the work folder once all typed before is done,
# whole before the name appears.
dump_buffer() {
  rm -f "$work/$1"
  evaluate "(progn (write-region nil nil \"$work/$1.part\") (rename-file \"$work/$1.part\" \"$work/$1\"))"
  wait_for_file "$work/$1"
}

mkdir "$work/bin"
ln -s "$recase" "$work/bin/recase"
# The dictionary and the file to edit, the same for every editor's test.
cp "$here/../editor_fixture/words" "$here/../editor_fixture/demo.pas" "$work/"
original=$(cat "$work/demo.pas")
(cd "$work" && "$recase" demo.pas >formatted.expected)
! cmp -s "$work/formatted.expected" "$work/demo.pas" || fail "nothing to format"

bash "$here/../readme_snippet.sh" "$readme" "Emacs 28 with eglot" >"$work/eglot-setup.el"
# Only for -Q: the packages Debian installs under $elpa, activated as a user's Emacs starts.
cat >"$work/elpa.el" <<EOF
(setq package-directory-list '("$elpa"))
(package-activate-all)
EOF
cat >"$work/run.sh" <<EOF
export PATH='$work/bin:'"\$PATH" HOME='$work' LANG=C.UTF-8
bash -c 'echo \$\$ >emacs.pid; exec emacs -nw -Q -l elpa.el -l eglot-setup.el demo.pas'
echo \$? >emacs.exit
exec sleep 600
EOF
tm -f /dev/null new-session -d -s emacs -x 100 -y 30 -c "$work" "bash --norc --noprofile run.sh"

wait_for_text "demo.pas"
if [[ $mode == opascal-mode ]]; then
  run_command opascal-mode
  wait_for_text "(OPascal"
else
  wait_for_text "(Pascal"
fi
run_command eglot
wait_for_text "Connected!"

if [[ $mode == pascal-mode ]]; then
  run_command eglot-format-buffer
  dump_buffer formatted.out
  cmp "$work/formatted.expected" "$work/formatted.out" ||
    fail "the formatted buffer differs from recase's output: $(diff "$work/formatted.expected" "$work/formatted.out")"
  [[ $(cat "$work/demo.pas") == "$original" ]] || fail "the file on disk was written"

  # The user retypes the declaration as it should be spelt, the server re-cases it as it goes
  # (BLOCKCOUNT), and with the cursor behind the identifier the user adds it to the dictionary in
  # the spelling typed.
  press 'M-<' C-n C-n C-k
  type_text "var BlockCount: integer;"
  wait_for_line 'var BLOCKCOUNT *: *INTEGER;'
  press C-a M-f M-f
  run_command eglot-code-actions
  wait_for_text "Pick an action"
  type_text "Add BlockCount to the dictionary"
  press Enter
  # eglot asks before it applies the re-casing the server sends once the word is in.
  wait_for_text "Proceed? (y or n)"
  press y
  deadline=$((SECONDS + 30))
  until grep -qx $'BlockCount\r' "$work/words"; do
    ((SECONDS < deadline)) || fail "the word file did not gain BlockCount: $(cat -A "$work/words")"
    sleep 0.1
  done
  printf 'BlockCount\r\nWriteLn\r\nMaxInt\r\nSizeOf\r\nInc\r\n' | cmp - "$work/words" ||
    fail "the word file is not as kase writes it: $(cat -A "$work/words")"
  # With the word in, the server re-cased the whole buffer: as recase writes it now.
  wait_for_line ' *BlockCount := SizeOf\(MaxInt\);.*'
  dump_buffer added.out
  (cd "$work" && "$recase" added.out >added.expected)
  cmp "$work/added.expected" "$work/added.out" ||
    fail "the buffer after adding the word differs from recase's output: $(diff "$work/added.expected" "$work/added.out")"
fi

# As you type, in a new line above END.: each of ; = : re-cases the word right before it at once,
# and Enter the line it ends.
press 'M->' C-p C-a C-o
type_text "writeln;"
wait_for_line ' *WriteLn; *'
press Enter
type_text "maxint="
wait_for_line ' *MaxInt= *'
press Enter
type_text "sizeof:"
wait_for_line ' *SizeOf: *'
press Enter
type_text "inc"
wait_for_line ' *inc *'
press Enter
wait_for_line ' *Inc *'

evaluate "(kill-emacs 0)"
wait_for_file "$work/emacs.exit"
[[ $(cat "$work/emacs.exit") == 0 ]] || fail "emacs ended with $(cat "$work/emacs.exit")"
echo "1 passed, 0 failed"
