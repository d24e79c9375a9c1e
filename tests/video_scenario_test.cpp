// The video-mode substitution as the IDE meets it: its own mode requests through interrupt
// 10h, the BIOS data area afterwards, and the line end kase writes when it leaves.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/scenario.h"

namespace scenario {
namespace {

ScriptRun RunWithConfig(const std::string& config, const std::string& script) {
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("words", "");
  box.WriteFile("KASE.CFG", config);
  return RunScript(box, script);
}

// The IDE (code segment 2000h) asks for mode 3; it gets the VESA mode 109h, 132 columns, with
// the cursor kept at the same linear position. Other requests pass unchanged.
TEST(VideoScenario, IdesModeThreeBecomesTheSubstituteMode) {
  const std::string script =
      "regs cs=2000 ip=0100\n"
      "# kase set the substitute mode before the IDE started.\n"
      "int 10 ax=4F03\n"
      "expect ax=004F bx=0109\n"
      "expect-word 0040:004A 0084\n"
      "# Mode 3 without clearing and mode 1 pass as they are.\n"
      "int 10 ax=0001\n"
      "expect-word 0040:004A 0028\n"
      "int 10 ax=0083\n"
      "int 10 ah=0F\n"
      "expect al=03 ah=50\n"
      "# Row 10, column 5 of 80 columns is position 805: row 6, column 13 of 132.\n"
      "int 10 ah=02 bh=00 dx=0A05\n"
      "text B800:0000 \"kept\"\n"
      "int 10 ax=0003 cx=1111 dx=2222 si=3333 di=4444\n"
      "expect ax=004F bx=8109 cx=1111 dx=2222 si=3333 di=4444\n"
      "expect-word 0040:004A 0084\n"
      "expect-mem 0040:0050 0D 06\n"
      "expect-text B800:0000 \"kept\"\n"
      "int 10 ax=4F03\n"
      "expect bx=0109\n"
      "int 10 ah=03 bh=00\n"
      "expect dx=060D\n";
  ScriptRun run = RunWithConfig("VIDEOSUBST\r\n", script);
  EXPECT_EQ(run.results, "done\n");
  EXPECT_EQ(run.kase.out,
            kBanner + Lines({"3d videomode will be substituted to 265", "Words: 0", "Words: 0"}));
  EXPECT_EQ(run.kase.exit_code, 0);
}

// Only the code segment of the first mode-3 request is substituted.
TEST(VideoScenario, SecondCodeSegmentPassesUnchanged) {
  const std::string script =
      "int 10 ax=0003 cs=2000\n"
      "expect-word 0040:004A 0084\n"
      "int 10 ax=0003 cs=3000\n"
      "int 10 ah=0F\n"
      "expect al=03 ah=50\n"
      "expect-word 0040:004A 0050\n"
      "int 10 ax=0003 cs=2000\n"
      "int 10 ax=4F03\n"
      "expect bx=0109\n";
  ScriptRun run = RunWithConfig("VIDEOSUBST\r\n", script);
  EXPECT_EQ(run.results, "done\n");
}

// A substitute mode below 256 is asked for with bit 7 set: the screen is not cleared.
TEST(VideoScenario, BiosModeSubstituteKeepsTheScreen) {
  const std::string script =
      "text B800:0000 \"kept\"\n"
      "int 10 ax=0003 cs=2000\n"
      "expect-text B800:0000 \"kept\"\n"
      "int 10 ah=0F\n"
      "expect al=03 ah=50\n";
  ScriptRun run = RunWithConfig("VIDEOSUBST 3\r\n", script);
  EXPECT_EQ(run.results, "done\n");
  EXPECT_EQ(run.kase.out,
            kBanner + Lines({"3d videomode will be substituted to 3", "Words: 0", "Words: 0"}));
}

struct LeaveCase {
  const char* name;
  const char* cursor;  // DX on 132x43 at the end of the IDE's run
  bool line_end;
};

// Names the case in test listings.
void PrintTo(const LeaveCase& c, std::ostream* os) {
  *os << c.name;
}

class LeaveTest : public ::testing::TestWithParam<LeaveCase> {};

// Leaving 132x43: row 42 is row 69 of mode 3, row 16 is row 26, row 15 column 0 is row 24
// column 60. A position below mode 3's last row puts the cursor on that row and writes
// one CR LF, after the IDE's output and before the second word count.
TEST_P(LeaveTest, WritesALineEndOnlyBelowTheLastRow) {
  const LeaveCase& c = GetParam();
  ScriptRun run = RunWithConfig("VIDEOSUBST 266\r\n", std::string("echo from the IDE\n"
                                                                  "int 10 ax=4F03\n"
                                                                  "expect bx=010A\n"
                                                                  "expect-mem 0040:0084 2A\n"
                                                                  "int 10 ah=02 bh=00 dx=") +
                                                          c.cursor + "\n");
  EXPECT_EQ(run.results, "done\n");
  EXPECT_EQ(run.kase.out,
            kBanner +
                Lines({"3d videomode will be substituted to 266", "Words: 0", "from the IDE"}) +
                (c.line_end ? "\r\n" : "") + Lines({"Words: 0"}));
}

INSTANTIATE_TEST_SUITE_P(End, LeaveTest,
                         ::testing::Values(LeaveCase{"Row42", "2A00", true},
                                           LeaveCase{"Row16", "1000", true},
                                           LeaveCase{"Row15", "0F00", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ModeCase {
  const char* name;
  const char* config;
  const char* report;  // the mode as the start-up line shows it
  const char* reply;   // what the IDE's AX=0003h request returns in AX and BX
  const char* vesa;    // BX of AX=4F03h afterwards
  const char* columns;
};

// Names the case in test listings.
void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.name;
}

class SubstituteModeTest : public ::testing::TestWithParam<ModeCase> {};

// The configured number's low 16 bits are the mode; one with bit 15 set goes out as a VESA
// request, which keeps the screen by that bit; a mode the machine lacks changes nothing and
// the IDE gets the BIOS's failure status.
TEST_P(SubstituteModeTest, IdeGetsTheConfiguredMode) {
  const ModeCase& c = GetParam();
  const std::string script = std::string("int 10 ax=0003 cs=2000\nexpect ") + c.reply +
                             "\nexpect-word 0040:004A " + c.columns +
                             "\nint 10 ax=4F03\nexpect bx=" + c.vesa + "\n";
  ScriptRun run = RunWithConfig(c.config, script);
  EXPECT_EQ(run.results, "done\n");
  EXPECT_EQ(run.kase.out,
            kBanner + Lines({std::string("3d videomode will be substituted to ") + c.report,
                             "Words: 0", "Words: 0"}));
}

INSTANTIATE_TEST_SUITE_P(Modes, SubstituteModeTest,
                         ::testing::Values(ModeCase{"LowBitsOfALargeNumber", "VIDEOSUBST 65802\r\n",
                                                    "266", "ax=004F bx=810A", "010A", "0084"},
                                           ModeCase{"NegativeMode", "VIDEOSUBST 33036\r\n",
                                                    "-32500", "ax=004F bx=810C", "010C", "0084"},
                                           ModeCase{"ModeTheMachineLacks", "VIDEOSUBST 300\r\n",
                                                    "300", "ax=014F bx=812C", "0003", "0050"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace scenario
