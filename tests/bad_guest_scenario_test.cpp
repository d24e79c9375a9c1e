// Guests that misbehave, and kase ended from outside: kase answers, survives or winds down,
// and never hangs.

#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>

#include "tests/scenario.h"

namespace scenario {
namespace {

void PrepareBox(const Sandbox& box) {
  box.UseScriptGuest();
  box.WriteFile("words", "WriteLn\r\n");
}

// Malformed and unknown requests get their status and serving goes on.
TEST(BadGuestScenario, GarbageDatagramsGetStatusReplies) {
  Sandbox box;
  PrepareBox(box);
  const std::string script =
      "send 1 16 length=3\n"  // shorter than a record
      "expect-status 2\n"
      "send 1 16 length=39\n"
      "expect-status 2\n"
      "send 9 0\n"  // unknown op
      "expect-status 1\n"
      "send 0 0\n"
      "expect-status 1\n"
      "send 1 12C\n"  // INT 300
      "expect-status 2\n"
      "send 2 2 1E61\n"  // KEYS: two announced, one sent
      "expect-status 2\n"
      "send 2 1 1E61 3062\n"  // one announced, two sent
      "expect-status 2\n"
      "send 2 0 length=41\n"  // an odd byte after the record
      "expect-status 2\n"
      "send 2 1 1E61\n"  // well formed after all that
      "expect-status 0\n"
      "int 16 ah=10\n"
      "expect ax=1E61\n"
      "echo still served\n";
  ScriptRun run = RunScript(box, script);
  EXPECT_EQ(run.results, "done\n");
  EXPECT_EQ(run.kase.out, kBanner + Lines({"Words: 1", "still served", "Words: 1"}));
  EXPECT_EQ(run.kase.exit_code, 0);
}

struct DyingGuest {
  const char* name;
  const char* script;
};

// Names the case in test listings.
void PrintTo(const DyingGuest& c, std::ostream* os) {
  *os << c.name;
}

class DyingGuestTest : public ::testing::TestWithParam<DyingGuest> {};

// A guest killed while kase serves its request (a read waiting for a key that never comes,
// the popup waiting for its first letter) has run: kase ends normally.
TEST_P(DyingGuestTest, KaseEndsNormally) {
  Sandbox box;
  PrepareBox(box);
  ScriptRun run = RunScript(box, GetParam().script);
  EXPECT_FALSE(run.kase.timed_out);
  EXPECT_EQ(run.kase.exit_code, 0);
  EXPECT_EQ(run.results, "");
  EXPECT_EQ(run.kase.out.substr(0, 35), kBanner + std::string("Words: 1\r\n"));
  EXPECT_TRUE(run.kase.out.ends_with("Words: 1\r\n")) << run.kase.out;
  EXPECT_EQ(run.kase.err, "");
  EXPECT_EQ(box.ReadFile("words"), "WriteLn\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Requests, DyingGuestTest,
    ::testing::Values(DyingGuest{"InAKeyRead", "int-and-die 16 ah=10\n"},
                      DyingGuest{"InThePopup", "keys A200\nint-and-die 16 ah=11\n"},
                      DyingGuest{"InAVideoRequest", "int-and-die 10 ax=0003\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines and class arrays that run past the end of their segment wrap inside it, as every
// access of the machine does; counts as large as 7FFFh stay inside the machine.
TEST(BadGuestScenario, LinesRunningPastTheirSegmentWrapInsideIt) {
  Sandbox box;
  PrepareBox(box);
  const std::string script =
      "regs ss=5000 bp=0200 sp=01C0 cs=2000 ip=0100\n"
      "pokew 5000:01DC 0001\n"
      "pokew 5000:01DA FFFC\n"
      "pokew 5000:0206 0300 6000\n"
      "int 66\n"
      "int 68 ax=000A\n"
      "pokew 6000:0314 000A\n"
      "keys 1E61\n"
      "int 16 ah=10\n"
      "poke 5000:FFFC 04 04 04 04\n"
      "poke 5000:0000 04 04 04\n"
      "text 7000:FFFC \"writ\"\n"
      "text 7000:0000 \"eln\"\n"
      "text 8000:0000 \"eln\"\n"
      "int 65 es=7000 si=FFFC cx=0007\n"
      "expect dx=0000\n"
      "expect-text 7000:FFFC \"Writ\"\n"
      "expect-text 7000:0000 \"eLn\"\n"
      "expect-text 8000:0000 \"eln\"\n"
      "# A negative count walks nothing.\n"
      "text 7000:0100 \"writeln\"\n"
      "pokew 5000:01DA 0000\n"
      "int 65 es=7000 si=0100 cx=8000\n"
      "expect-text 7000:0100 \"writeln\"\n"
      "# The top segment, a count of 7FFFh from the last offset, the frame wrapping too.\n"
      "regs ss=FFFF bp=0010\n"
      "pokew FFFF:FFEC 0001\n"
      "pokew FFFF:FFEA FFF0\n"
      "int 65 es=FFFF si=FFFF cx=7FFF\n"
      "expect dx=0000\n"
      "expect-unchanged except dx\n"
      "# 66h reads its pointer at BP+6, wrapping to the start of the segment.\n"
      "pokew 5000:0000 1234 5678\n"
      "int 66 ss=5000 bp=FFFA\n"
      "expect es=5678 di=1234\n"
      "echo still served\n";
  ScriptRun run = RunScript(box, script);
  EXPECT_EQ(run.results, "done\n");
  EXPECT_EQ(run.kase.out, kBanner + Lines({"Words: 1", "still served", "Words: 1"}));
  EXPECT_EQ(run.kase.exit_code, 0);
  EXPECT_EQ(run.kase.err, "");
}

// With standard input at its end and no keys queued, a key read hangs up: the guest gets Esc
// and SIGHUP, a check finds nothing, and nothing waits.
TEST(BadGuestScenario, EndedInputHangsUpTheIde) {
  Sandbox box;
  PrepareBox(box);
  ScriptRun run = RunScript(box,
                            "catch-hup\n"
                            "int 16 ah=10\n"
                            "expect ax=011B\n"
                            "int 16 ah=01\n"
                            "expect zf=1\n"
                            "expect-hup 2\n",
                            {}, Input::kNull);
  EXPECT_EQ(run.results, "done\n");
  EXPECT_EQ(run.kase.exit_code, 0);
}

class EndSignalTest : public ::testing::TestWithParam<int> {};

// Ended from outside while the IDE waits for a key: kase ends the IDE and then itself by the
// same signal.
TEST_P(EndSignalTest, KaseEndsTheIdeAndItself) {
  Sandbox box;
  PrepareBox(box);
  box.WriteFile("script", "announce\nint 16 ah=10\n");
  KaseProcess kase(box, {"script", "result"}, Input::kOpenPipe);
  std::optional<Announcement> guest = WaitForAnnouncement(box);
  ASSERT_TRUE(guest.has_value()) << "the guest did not announce itself";
  ASSERT_TRUE(ProcessRuns(guest->pid));
  kase.Signal(GetParam());
  KaseResult run = kase.Wait();
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.signal, GetParam());
  EXPECT_FALSE(ProcessRuns(guest->pid)) << "the IDE outlived kase";
  EXPECT_EQ(run.out.substr(0, 35), kBanner + std::string("Words: 1\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignalTest, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(strsignal(info.param)); });

}  // namespace
}  // namespace scenario
