#!/usr/bin/env bash
# kase in a real terminal: tmux runs it in a detached 100x30 pane on a scratch file, the test
# types as a user would and reads the pane.
#
#   kase_terminal_test.sh KASE SCENARIO
#
# Scenarios: edit, resize, sigint, sigterm, sighup, guest-crash, and signal-NAME (kase is sent
# SIGNAME, e.g. signal-USR1, and must end by it with the terminal as it was). Exit 0 passed,
# 1 failed, 77 skipped (no tmux).
set -euo pipefail

kase=$1
scenario=$2

if ! command -v tmux >/dev/null; then
  echo "SKIP: tmux is not installed"
  exit 77
fi

work=$(mktemp -d)
socket="kase-test-$$-$RANDOM"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# -u: UTF-8 both ways whatever the locale, for the Cyrillic typed and read back.
tm() { tmux -u -L "$socket" "$@"; }

fail() {
  echo "FAIL ($scenario): $*"
  echo "--- pane:"
  tm capture-pane -p -t kase 2>/dev/null || true
  exit 1
}

# Waits up to 10 seconds (sanitizer builds are slow) for `text` in the pane.
wait_for() {
  local text=$1 deadline=$((SECONDS + 10))
  while ((SECONDS < deadline)); do
    if tm capture-pane -p -t kase | grep -qF -- "$text"; then return 0; fi
    sleep 0.1
  done
  fail "timed out waiting for \"$text\""
}

wait_for_file() {
  local file=$1 deadline=$((SECONDS + 10))
  while ((SECONDS < deadline)); do
    if [[ -s $file ]]; then return 0; fi
    sleep 0.1
  done
  fail "timed out waiting for $file"
}

pane_format() { tm display-message -p -t kase "$1"; }

# Waits up to 10 seconds for a tmux format (#{cursor_x} …) of the pane to read `value`.
wait_for_format() {
  local what=$1 format=$2 value=$3 deadline=$((SECONDS + 10))
  while ((SECONDS < deadline)); do
    if [[ $(pane_format "$format") == "$value" ]]; then return 0; fi
    sleep 0.1
  done
  fail "$what: expected \"$value\", got \"$(pane_format "$format")\""
}

expect_eq() {
  [[ $2 == "$3" ]] || fail "$1: expected \"$3\", got \"$2\""
}

cd "$work"
printf 'WriteLn\r\n' >WORDS
# The pane's shell notes the terminal's mode, runs kase (its pid noted by a shell that becomes
# kase), then notes the exit code and the mode again, and stays (until the server is killed) so
# the pane can still be read.
# PATH is made long, as version managers' shims make it: kase must still find bp.xxx in its own
# directory, at the end of its search path.
long_path=$(printf '/opt/no-such-shim-%03d/bin:' $(seq 1 25))
cat >run.sh <<EOF
export PATH='$long_path'"\$PATH"
ulimit -c 0
stty -g >stty.before
bash -c 'echo \$\$ >kase.pid; exec "\$0" edit.pas' "$kase"
echo \$? >exit.code
stty -g >stty.after
exec sleep 600
EOF
tm -f /dev/null new-session -d -s kase -x 100 -y 30 -c "$work" "bash --norc --noprofile run.sh"

wait_for "edit.pas  Line 1  Col 1"
expect_eq "alternate screen while the IDE runs" "$(pane_format '#{alternate_on}')" 1
kase_pid=$(cat kase.pid)

# Waits for kase to end and checks what it leaves: its exit code, the terminal's mode as it was,
# the normal screen with the word counts printed before and after the IDE's run.
expect_end() {
  local code=$1
  wait_for_file exit.code
  wait_for_file stty.after
  expect_eq "exit code" "$(cat exit.code)" "$code"
  expect_eq "terminal mode (stty -g) after kase" "$(cat stty.after)" "$(cat stty.before)"
  expect_eq "alternate screen after kase" "$(pane_format '#{alternate_on}')" 0
  expect_eq "cursor shown after kase" "$(pane_format '#{cursor_flag}')" 1
}

type_first_line() {
  tm send-keys -t kase -l 'BEGIN writeln(x); END'
  tm send-keys -t kase Enter
  # Known words take their dictionary case, reserved words small letters, others capitals.
  wait_for "begin WriteLn(X); end"
}

case $scenario in
  edit)
    type_first_line
    # The text can show a frame before the cursor moves: the IDE places it after drawing.
    wait_for_format "cursor after Enter" '#{cursor_x},#{cursor_y}' "0,1"
    wait_for "edit.pas*  Line 2  Col 1"

    tm send-keys -t kase M-IC
    wait_for "Insert word:"
    tm send-keys -t kase -l GetMem
    tm send-keys -t kase Enter
    deadline=$((SECONDS + 10))
    until grep -qx $'GetMem\r' WORDS; do
      ((SECONDS < deadline)) || fail "WORDS did not gain GetMem: $(cat -A WORDS)"
      sleep 0.1
    done

    # Typed in UTF-8, kept as CP866 (ё F1h, ж A6h), shown in UTF-8 again.
    tm send-keys -t kase -l '{ ёж }'
    wait_for "{ ёж }"

    tm send-keys -t kase F2
    wait_for "Saved"
    printf 'begin WriteLn(X); end\r\n{ \xf1\xa6 }' | cmp - edit.pas ||
      fail "edit.pas on disk: $(od -c edit.pas)"

    tm send-keys -t kase M-x
    expect_end 0
    pane=$(tm capture-pane -p -t kase)
    grep -qx "Words: 1" <<<"$pane" || fail "no \"Words: 1\" before the run"
    grep -qx "Words: 2" <<<"$pane" || fail "no \"Words: 2\" after the run"
    ;;

  resize)
    type_first_line
    # A window smaller than the PC screen shows its top left: the status line on row 25 is cut.
    tm resize-window -t kase -x 60 -y 20
    deadline=$((SECONDS + 10))
    while tm capture-pane -p -t kase | grep -qF "Line 2"; do
      ((SECONDS < deadline)) || fail "the status line stayed in a 20-row window"
      sleep 0.1
    done
    wait_for "begin WriteLn(X); end"
    tm resize-window -t kase -x 100 -y 30
    wait_for "edit.pas*  Line 2  Col 1"
    tm send-keys -t kase M-x
    wait_for "Save changes? Y/N"
    tm send-keys -t kase n
    expect_end 0
    ;;

  sigint)
    # The IDE has the terminal's keys; a SIGINT sent to kase from outside changes nothing.
    kill -INT "$kase_pid"
    type_first_line
    expect_eq "alternate screen after SIGINT" "$(pane_format '#{alternate_on}')" 1
    tm send-keys -t kase M-x
    wait_for "Save changes? Y/N"
    tm send-keys -t kase n
    expect_end 0
    ;;

  sigterm | sighup)
    type_first_line
    signal=${scenario#sig}
    kill -"${signal^^}" "$kase_pid"
    expect_end $((128 + $(kill -l "${signal^^}")))
    ;;

  signal-*)
    # Signals whose default action ends the process: kase ends by the signal, as without a
    # handler, but first gives the terminal back.
    signal=${scenario#signal-}
    kill -"$signal" "$kase_pid"
    expect_end $((128 + $(kill -l "$signal")))
    ;;

  guest-crash)
    type_first_line
    ide_pid=$(pgrep -P "$kase_pid")
    [[ -n $ide_pid ]] || fail "no IDE process under kase"
    kill -SEGV "$ide_pid"
    expect_end 0
    grep -qx "Words: 1" <<<"$(tm capture-pane -p -t kase)" || fail "no \"Words: 1\" after the run"
    ;;

  *)
    echo "unknown scenario $scenario"
    exit 2
    ;;
esac
echo "PASS ($scenario)"
