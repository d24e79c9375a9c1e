#!/usr/bin/env bash
# The Debian package, from outside.
#
#   package_test.sh build BUILD OUT     makes OUT/casewright_*.deb with CPack, as `make package`
#   package_test.sh unpack OUT SOURCE   its fields and files; unpacked (dpkg-deb -x) into a
#                                       scratch folder, its programs run from an empty folder
#                                       with PATH=/usr/bin:/bin, its manual pages render cleanly;
#                                       a word added in kase's popup is found from another folder
#   package_test.sh lintian OUT         lintian reports no error (warnings are printed)
#
# Exit 0 passed, 1 failed, 77 skipped (a tool is missing).
set -euo pipefail
step=$1
out=$2

. "$(dirname "$0")/check_lib.sh"
finish() { finish_checks "package $step passed"; }
need() {
  for tool; do
    command -v "$tool" >/dev/null || {
      echo "SKIP: $tool is not installed"
      exit 77
    }
  done
}

case $step in
  build)
    need cpack dpkg-deb dpkg-shlibdeps file
    build=$3
    rm -rf "$out"
    mkdir -p "$out"
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 ||
      { cat "$out/cpack.log"; exit 1; }
    rm -rf "$out/_CPack_Packages"
    debs=("$out"/casewright_*.deb)
    expect_eq "packages made" "${#debs[@]}" 1
    [[ -f ${debs[0]} ]] || fail "no package in $out"
    finish
    ;;

  unpack)
    need cpack dpkg-deb dpkg-shlibdeps file man  # the package was not made without the first four
    source=$(cd "$3" && pwd)
    deb=$(echo "$out"/casewright_*.deb)
    [[ -f $deb ]] || { echo "FAIL: no package in $out"; exit 1; }

    field() { dpkg-deb -f "$deb" "$1"; }
    expect_eq "Package" "$(field Package)" casewright
    version=$(field Version)
    [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "Version \"$version\""
    [[ $(basename "$deb") == "casewright_${version}_$(field Architecture).deb" ]] ||
      fail "file name $(basename "$deb")"
    [[ $(field Maintainer) =~ ^.+\ \<.+@.+\>$ ]] || fail "Maintainer \"$(field Maintainer)\""
    [[ -n $(field Description) ]] || fail "no Description"
    # Computed from the programs' libraries, not written by hand.
    depends=$(field Depends)
    for library in libc6 libstdc++6; do
      [[ $depends == *"$library ("* ]] || fail "Depends \"$depends\" lacks $library"
    done

    root=$work/root
    dpkg-deb -x "$deb" "$root"
    expect_eq "files" "$(cd "$root" && find . -type f | sort)" "$(printf '%s\n' \
      ./usr/bin/grafter ./usr/bin/kase ./usr/bin/recase \
      ./usr/lib/casewright/bp.xxx ./usr/lib/casewright/words \
      ./usr/share/bash-completion/completions/recase \
      ./usr/share/doc/casewright/changelog.gz ./usr/share/doc/casewright/copyright \
      ./usr/share/man/man1/grafter.1.gz ./usr/share/man/man1/kase.1.gz \
      ./usr/share/man/man1/recase.1.gz)"

    mkdir "$work/empty"
    cd "$work/empty"
    run() { env -i PATH=/usr/bin:/bin HOME="$work" "$@"; }
    bin=$root/usr/bin
    expect_eq "recase --version" "$(run "$bin/recase" --version)" "recase (Casewright) $version"
    expect_eq "kase --version" "$(run "$bin/kase" --version)" "kase (Casewright) $version"
    expect_eq "recase with the packaged words" \
      "$(printf 'begin writeln(maxint) end.\n' | run "$bin/recase")" "begin WriteLn(MaxInt) end."
    # kase starts its IDE from the package, typed to through standard input.
    printf 'begin writeln(maxint);\r\033OQ\033x' >"$work/keys"
    printf 'end.\r\n' >t.pas
    words=$(grep -c . "$source/ide/words")
    kase_out=$(run timeout 30 "$bin/kase" t.pas <"$work/keys" | tr -d '\r') ||
      fail "kase exited $?"
    expect_eq "kase's lines" "$kase_out" \
      "$(printf 'Casewright  Version 3.8\nWords: %s\nWords: %s' "$words" "$words")"
    expect_eq "the file kase saved" "$(tr -d '\r' <t.pas)" \
      "$(printf 'begin WriteLn(MaxInt);\nend.')"
    # A word added in the popup of the unpacked kase is there when kase starts in another folder.
    printf '\033[2;3~Zorglub\r\033x' >"$work/popup_keys"
    kase_out=$(run timeout 30 "$bin/kase" t.pas <"$work/popup_keys" | tr -d '\r') ||
      fail "kase with the popup exited $?"
    expect_eq "kase's lines with the popup" "$kase_out" \
      "$(printf 'Casewright  Version 3.8\nWords: %s\n %s' "$words" \
        "Insert word: ZorglubWords: $((words + 1))")"
    mkdir "$work/other"
    printf '\033x' >"$work/leave_keys"
    kase_out=$(cd "$work/other" && run timeout 30 "$bin/kase" u.pas <"$work/leave_keys" |
      tr -d '\r') || fail "kase in another folder exited $?"
    expect_eq "kase in another folder" "$kase_out" \
      "$(printf 'Casewright  Version 3.8\nWords: %s\nWords: %s' "$((words + 1))" "$((words + 1))")"
    cmp -s "$root/usr/lib/casewright/words" "$source/ide/words" || fail "the packaged words changed"
    grafter_status=0
    grafter_out=$(run "$bin/grafter") || grafter_status=$?
    expect_eq "grafter's usage exit code" "$grafter_status" 0
    [[ $grafter_out == *"<Source File> <Destination File>"* ]] || fail "grafter: $grafter_out"

    for page in "$root"/usr/share/man/man1/*.1.gz; do
      warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
      expect_eq "man warnings of $(basename "$page")" "$warnings" ""
    done
    expect_eq "changelog version" \
      "$(zcat "$root/usr/share/doc/casewright/changelog.gz" | head -1 | cut -d' ' -f2)" \
      "($version)"
    finish
    ;;

  lintian)
    need cpack dpkg-deb dpkg-shlibdeps file lintian
    deb=$(echo "$out"/casewright_*.deb)
    [[ -f $deb ]] || { echo "FAIL: no package in $out"; exit 1; }
    # Exit 2 when a tag at error level is reported (--fail-on error), 1 when lintian could not
    # check the package.
    status=0
    lintian --no-cfg --fail-on error --display-info --pedantic "$deb" || status=$?
    case $status in
      0) ;;
      2) fail "lintian reports errors (E: above)" ;;
      *) fail "lintian could not check the package (exit $status)" ;;
    esac
    finish
    ;;
esac
