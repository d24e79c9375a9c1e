// The scripted guest's own checks: every kind of check reports its failure with the line and
// what differed, so a scenario that passes has really seen what it expects.

#include <gtest/gtest.h>

#include <string>

#include "tests/scenario.h"

namespace scenario {
namespace {

TEST(ScriptGuest, ReportsEveryFailedCheck) {
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("words", "");
  const std::string script =
      "# a comment, then an empty line\n"
      "\n"
      "text 8000:0000 \"ab\\x07\"\n"
      "expect-text 8000:0000 \"ac\\x07\"\n"
      "expect-mem 8000:0001 62 00\n"
      "pokew 8000:0010 1234\n"
      "expect-word 8000:0010 1235\n"
      "int 16 ah=02 bx=1111\n"
      "expect bx=1112 bh=12 zf=1\n"
      "expect-unchanged except cx\n"
      "save s 8000:0000 4\n"
      "poke 8000:0002 00\n"
      "expect-saved s\n"
      "clock freeze\n"
      "clock set 100\n"
      "expect-clock 101\n"
      "send 9 0\n"
      "expect-status 0\n"
      "run /nonexistent\n"
      "expect-run 0\n"
      "expect-args x\n"
      "expect-hup 1\n"
      "keys 1E61\n"
      "int 16 ah=10\n"
      "expect ax=1E61\n"
      "expect-unchanged except flags\n"
      "bogus line\n"
      "echo not reached\n";
  ScriptRun run = RunScript(box, script, {"y"});
  EXPECT_EQ(run.results,
            "FAIL line 4: text at 8000:0000 is \"ab\\x07\", expected \"ac\\x07\"\n"
            "FAIL line 5: byte at 8000:0002 is 07, expected 00\n"
            "FAIL line 7: word at 8000:0010 is 1234, expected 1235\n"
            "FAIL line 9: bx is 1111, expected 1112\n"
            "FAIL line 9: bh is 0011, expected 0012\n"
            "FAIL line 9: zf is 0000, expected 0001\n"
            "FAIL line 13: s differs first at byte 2: 00, was 07\n"
            "FAIL line 16: clock is 100, expected 101\n"
            "FAIL line 18: status is 1, expected 0\n"
            "FAIL line 20: run is 2, expected 0\n"
            "FAIL line 21: arguments are [y]\n"
            "FAIL line 22: hup is 0, expected 1\n"
            "FAIL line 26: ax changed from 1000 to 1E61\n"
            "FAIL line 27: cannot parse the line\n");
  // The echo after the bogus line never runs, so none of its text reaches standard output.
  EXPECT_EQ(run.kase.out, kBanner + Lines({"Words: 0", "Words: 0"}));
}

}  // namespace
}  // namespace scenario
