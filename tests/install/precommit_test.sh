#!/usr/bin/env bash
# The hook for the pre-commit framework, as a project adopting recase uses it: Debian's
# `pre-commit`, offline, in a scratch project whose .pre-commit-config.yaml names a scratch git
# repository holding this repository's .pre-commit-hooks.yaml (so the hooks file is tested as it
# stands in the worktree, committed or not). A commit with a file that needs re-casing is refused
# with that file named; after `recase -w` it goes through. Unstaged changes are not checked.
# `pre-commit try-repo` finds the hook too.
#
#   precommit_test.sh SOURCE RECASE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
recase_dir=$(cd "$2" && pwd)
command -v pre-commit >/dev/null || { echo "SKIP: pre-commit is not installed"; exit 77; }
command -v git >/dev/null || { echo "SKIP: git is not installed"; exit 77; }

. "$(dirname "$0")/check_lib.sh"

# Nothing of the user's: a scratch home, cache and git configuration; git may only use local
# paths, so nothing is fetched; the recase just built comes first on PATH.
export HOME=$work/home PRE_COMMIT_HOME=$work/cache XDG_CACHE_HOME=$work/cache
export GIT_CONFIG_NOSYSTEM=1 GIT_ALLOW_PROTOCOL=file
export PATH=$recase_dir:/usr/bin:/bin
unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE
mkdir -p "$HOME"
git config --global user.name Tester
git config --global user.email tester@example.org
git config --global init.defaultBranch main

hooks=$work/hooks
git init -q "$hooks"
cp "$source/.pre-commit-hooks.yaml" "$hooks/"
git -C "$hooks" add .pre-commit-hooks.yaml
git -C "$hooks" commit -q -m hooks
rev=$(git -C "$hooks" rev-parse HEAD)

project=$work/project
git init -q "$project"
cd "$project"
cat >.pre-commit-config.yaml <<EOF
repos:
  - repo: $hooks
    rev: $rev
    hooks:
      - id: recase
EOF
pre-commit install >"$work/install.log" 2>&1 || {
  cat "$work/install.log"
  fail "pre-commit install"
}

good='program Good; begin WriteLn(MaxInt) end.'
bad='program bad; begin writeln(maxint) end.'
mkdir src
printf '%s\n' "$good" >src/good.pas
# Every extension recase walks, in any letter case, and a name with a blank.
printf '%s\n' "$bad" >"src/Bad Name.PAS"
printf '%s\n' "$bad" >src/unit1.pp
printf '%s\n' "$bad" >src/part.Inc
printf '%s\n' "$good" >src/main.lpr
# Not Pascal by its name: passed over.
printf '%s\n' "$bad" >src/notes.txt
git add .pre-commit-config.yaml src

if git commit -q -m first >"$work/refused.log" 2>&1; then
  fail "a commit with files that need re-casing went through"
fi
git rev-parse -q --verify HEAD >/dev/null && fail "the refused commit was made"
for named in "src/Bad Name.PAS" src/unit1.pp src/part.Inc; do
  grep -qF "would re-case $named" "$work/refused.log" || fail "the refusal does not name $named"
done
for passed in src/good.pas src/main.lpr src/notes.txt; do
  grep -qF "$passed" "$work/refused.log" && fail "the refusal names $passed"
done

recase -w "src/Bad Name.PAS" src/unit1.pp src/part.Inc
git add src
git commit -q -m first >"$work/passed.log" 2>&1 || {
  cat "$work/passed.log"
  fail "the commit after recase -w was refused"
}
[[ $(git log --oneline | wc -l) == 1 ]] || fail "no commit after recase -w"
grep -q '^recase.*Passed' "$work/passed.log" || fail "the hook did not run on the second commit"
[[ $(cat src/unit1.pp) == "program bad; begin WriteLn(MaxInt) end." ]] ||
  fail "recase -w wrote $(cat src/unit1.pp)"

# What is checked is what is staged: an unstaged change that needs re-casing stays out of it and
# is left in the working tree.
printf '%s\n' "$bad" >src/good.pas
printf '%s\n' "$good" >src/more.dpr
git add src/more.dpr
git commit -q -m second >"$work/unstaged.log" 2>&1 || {
  cat "$work/unstaged.log"
  fail "an unstaged change was checked"
}
[[ $(cat src/good.pas) == "$bad" ]] || fail "the unstaged change was not put back"
# A staged one is.
git add src/good.pas
git commit -q -m third >"$work/staged.log" 2>&1 && fail "a staged change that needs re-casing went through"
grep -qF "would re-case src/good.pas" "$work/staged.log" || fail "the refusal does not name src/good.pas"

# try-repo, as a user first tries the hook on the files of a project.
pre-commit try-repo "$hooks" recase --files src/good.pas src/more.dpr >"$work/try.log" 2>&1 &&
  fail "try-repo passed a file that needs re-casing"
grep -qF "would re-case src/good.pas" "$work/try.log" || {
  cat "$work/try.log"
  fail "try-repo did not name src/good.pas"
}
grep -qF "src/more.dpr" "$work/try.log" && fail "try-repo named src/more.dpr"

if ((failures > 0)); then
  for log in refused passed unstaged staged; do
    [[ -f $work/$log.log ]] && { echo "--- $log"; cat "$work/$log.log"; }
  done
  exit 1
fi
echo "pre-commit hook: refused and passed as expected"
