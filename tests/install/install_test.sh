#!/usr/bin/env bash
# `make install`'s tree, moved: installs the build into a scratch DESTDIR and PREFIX (as
# `make install DESTDIR=… PREFIX=…` does), checks where everything went, copies the tree
# elsewhere and runs the programs there from an empty folder with PATH=/usr/bin:/bin: recase
# and kase find the default words, kase its IDE, in lib/casewright beside bin. A words file in
# the current folder still comes first. Words added in kase's popup or through the language
# server go to the user's own words under the scratch HOME, and are found from any folder.
# Then uninstalls the first tree from its manifest.
#
#   install_test.sh BUILD SOURCE
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)

. "$(dirname "$0")/check_lib.sh"

prefix=/opt/cw
dest=$work/dest
DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >"$work/install.log"
sed "s|^|$dest|" "$build/install_manifest.txt" >"$work/installed_files.txt"

# Where everything goes.
installed=(bin/kase bin/recase bin/grafter lib/casewright/bp.xxx lib/casewright/words
  share/man/man1/kase.1.gz share/man/man1/recase.1.gz share/man/man1/grafter.1.gz
  share/bash-completion/completions/recase share/doc/casewright/copyright
  share/doc/casewright/changelog.gz)
expected=$(printf "$dest$prefix/%s\n" "${installed[@]}" | sort)
expect_eq "installed files" "$(cd "$dest" && find . -type f | sed "s|^\.|$dest|" | sort)" "$expected"
expect_eq "manifest" "$(sort "$work/installed_files.txt")" "$expected"
for program in kase recase grafter lib/casewright/bp.xxx; do
  [[ $program == */* ]] || program=bin/$program
  [[ -x $dest$prefix/$program ]] || fail "$program is not executable"
done
cmp -s "$dest$prefix/lib/casewright/words" "$source/ide/words" || fail "words differ from ide/words"

# The tree moved as a whole (a copy, so that the original can be uninstalled below).
moved=$work/elsewhere/tree
mkdir -p "$work/elsewhere" "$work/empty"
cp -a "$dest$prefix" "$moved"
cd "$work/empty"
run() { env -i PATH=/usr/bin:/bin HOME="$work" "$@"; }
default_words=$(grep -c . "$source/ide/words")

expect_eq "recase with the default words" \
  "$(printf 'begin writeln(maxint) end.\n' | run "$moved/bin/recase")" "begin WriteLn(MaxInt) end."
expect_eq "kase --version" "$(run "$moved/bin/kase" --version)" \
  "$(run "$moved/bin/recase" --version | sed 's/^recase/kase/')"

# kase with the IDE, typed to through standard input: a line, F2 (save), Alt+X (leave).
printf 'begin writeln(maxint);\r\033OQ\033x' >"$work/keys"
printf 'end.\r\n' >t.pas
out=$(run timeout 30 "$moved/bin/kase" t.pas <"$work/keys" | tr -d '\r') || fail "kase exited $?"
expect_eq "kase's lines" "$out" "$(printf 'Casewright  Version 3.8\nWords: %s\nWords: %s' \
  "$default_words" "$default_words")"
expect_eq "the file kase saved" "$(tr -d '\r' <t.pas)" "$(printf 'begin WriteLn(MaxInt);\nend.')"
expect_eq "files in the current folder" "$(ls)" "t.pas"

# The user's own words: a word added in kase's popup goes to $HOME/.config/casewright/words with
# the default's words, not into the tree; kase and recase started in another folder find it.
personal=$work/.config/casewright/words
printf '\033[2;3~Zorglub\r\033x' >"$work/popup_keys"
out=$(run timeout 30 "$moved/bin/kase" t.pas <"$work/popup_keys" | tr -d '\r') || fail "kase exited $?"
expect_eq "kase's lines with the popup" "$out" "$(printf 'Casewright  Version 3.8\nWords: %s\n %s' \
  "$default_words" "Insert word: ZorglubWords: $((default_words + 1))")"
expect_eq "the user's own words" "$(grep -c . "$personal" || true)" "$((default_words + 1))"
grep -qx $'Zorglub\r' "$personal" || fail "Zorglub is not in $personal"
cmp -s "$moved/lib/casewright/words" "$source/ide/words" || fail "the default words changed"
expect_eq "the user's folder's mode" "$(stat -c %a "$work/.config/casewright")" 700

mkdir "$work/other"
cd "$work/other"
printf '\033x' >"$work/leave_keys"
out=$(run timeout 30 "$moved/bin/kase" u.pas <"$work/leave_keys" | tr -d '\r') || fail "kase exited $?"
expect_eq "kase in another folder" "$out" "$(printf 'Casewright  Version 3.8\nWords: %s\nWords: %s' \
  "$((default_words + 1))" "$((default_words + 1))")"
expect_eq "recase in another folder" "$(printf 'zorglub\n' | run "$moved/bin/recase")" "Zorglub"
# XDG_CONFIG_HOME, when absolute, names the user's folder instead (none there: a word no
# dictionary covers becomes capitals); a relative one is ignored.
expect_eq "recase with XDG_CONFIG_HOME" \
  "$(printf 'zorglub\n' | run env XDG_CONFIG_HOME="$work/xdg" "$moved/bin/recase")" "ZORGLUB"
expect_eq "recase with a relative XDG_CONFIG_HOME" \
  "$(printf 'zorglub\n' | run env XDG_CONFIG_HOME=xdg "$moved/bin/recase")" "Zorglub"

# The language server adds to the same words.
message() { printf 'Content-Length: %d\r\n\r\n%s' "${#1}" "$1"; }
uri=file://$work/other/u.pas
{
  message '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"processId":null,"rootUri":null,"capabilities":{}}}'
  message '{"jsonrpc":"2.0","method":"initialized","params":{}}'
  message '{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"'"$uri"'","languageId":"pascal","version":1,"text":"begin end.\n"}}}'
  message '{"jsonrpc":"2.0","id":2,"method":"workspace/executeCommand","params":{"command":"recase.addWord","arguments":["Quuxly","'"$uri"'"]}}'
  message '{"jsonrpc":"2.0","id":3,"method":"shutdown"}'
  message '{"jsonrpc":"2.0","method":"exit"}'
} | run timeout 30 "$moved/bin/recase" --lsp >"$work/lsp.out" || fail "recase --lsp exited $?"
grep -qx $'Quuxly\r' "$personal" || fail "Quuxly is not in $personal: $(cat "$work/lsp.out")"
grep -qx $'Zorglub\r' "$personal" || fail "the language server dropped Zorglub"
expect_eq "the user's own words after the language server's" "$(grep -c . "$personal")" \
  "$((default_words + 2))"
out=$(run timeout 30 "$moved/bin/kase" u.pas <"$work/leave_keys" | tr -d '\r') || fail "kase exited $?"
[[ $out == *"Words: $((default_words + 2))" ]] || fail "kase after the language server's word: $out"
cmp -s "$moved/lib/casewright/words" "$source/ide/words" || fail "the default words changed"
cd "$work/empty"

# The search that was there before comes first: words in the current folder win.
printf 'WRITELN\r\n' >words
expect_eq "recase with words here" \
  "$(printf 'writeln(maxint)\n' | run "$moved/bin/recase")" "WRITELN(MAXINT)"
printf 'end.\r\n' >t.pas
out=$(run timeout 30 "$moved/bin/kase" t.pas <"$work/keys" | tr -d '\r') || fail "kase exited $?"
expect_eq "kase with words here" "$out" "$(printf 'Casewright  Version 3.8\nWords: 1\nWords: 1')"

# Uninstalling from the manifest leaves nothing of the package behind.
bash "$source/packaging/uninstall.sh" "$work/installed_files.txt" >/dev/null
expect_eq "files left after uninstall" "$(find "$dest" -type f)" ""
[[ ! -e $dest$prefix/lib/casewright ]] || fail "lib/casewright is left after uninstall"
[[ ! -e $work/installed_files.txt ]] || fail "the manifest is left after uninstall"

finish_checks "install test passed"
