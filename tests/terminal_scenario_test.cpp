// kase on a terminal: the keys typed there reach the IDE, and however kase ends, the terminal
// is left with the settings it had.

#include <signal.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>

#include "tests/scenario.h"

namespace scenario {
namespace {

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

struct TerminalEnd {
  const char* name;
  int signal;  // 0: the IDE ends by itself
};

// Names the case in test listings.
void PrintTo(const TerminalEnd& c, std::ostream* os) {
  *os << c.name;
}

class TerminalTest : public ::testing::TestWithParam<TerminalEnd> {};

TEST_P(TerminalTest, TerminalIsLeftAsFound) {
  const TerminalEnd& c = GetParam();
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("words", "");
  box.WriteFile("script",
                "announce\n"
                "int 16 ah=10\n"
                "expect ax=1E61\n"
                "int 16 ah=10\n"
                "expect ax=4B00\n");
  KaseProcess kase(box, {"script", "result"}, Input::kTerminal);
  ASSERT_GE(kase.terminal_fd(), 0);
  ASSERT_NE(kase.terminal_before().c_lflag & ICANON, 0u);
  std::optional<Announcement> guest = WaitForAnnouncement(box);
  ASSERT_TRUE(guest.has_value()) << "the guest did not announce itself";
  if (c.signal == 0) {
    // a, the cursor key Left, and a line end, so that a terminal still in line mode hands
    // the bytes over too.
    kase.Type("a\x1b[D\r");
  } else {
    kase.Signal(c.signal);
  }
  KaseResult run = kase.Wait();
  EXPECT_FALSE(run.timed_out);
  termios after{};
  ASSERT_EQ(tcgetattr(kase.terminal_fd(), &after), 0);
  EXPECT_TRUE(SameSettings(after, kase.terminal_before()));
  // kase ends its IDE itself on SIGTERM and SIGHUP; the other signals end kase at once, as by
  // default, and the IDE finds the machine gone later.
  if (c.signal == 0 || c.signal == SIGTERM || c.signal == SIGHUP) {
    EXPECT_FALSE(ProcessRuns(guest->pid)) << "the IDE outlived kase";
  }
  if (c.signal == 0) {
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(box.ReadFile("result").value_or("").ends_with("\ndone\n"));
  } else {
    EXPECT_EQ(run.signal, c.signal);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, TerminalTest,
    ::testing::Values(TerminalEnd{"IdeEnds", 0}, TerminalEnd{"Sigterm", SIGTERM},
                      TerminalEnd{"Sighup", SIGHUP},
                      // Every other signal whose default ends kase.
                      TerminalEnd{"Sigusr1", SIGUSR1}, TerminalEnd{"Sigusr2", SIGUSR2},
                      TerminalEnd{"Sigalrm", SIGALRM}, TerminalEnd{"Sigvtalrm", SIGVTALRM},
                      TerminalEnd{"Sigprof", SIGPROF}, TerminalEnd{"Sigxcpu", SIGXCPU},
                      TerminalEnd{"Sigxfsz", SIGXFSZ}, TerminalEnd{"Sigsys", SIGSYS},
                      TerminalEnd{"Sigtrap", SIGTRAP}, TerminalEnd{"Sigio", SIGIO},
                      TerminalEnd{"Sigpwr", SIGPWR}, TerminalEnd{"Sigstkflt", SIGSTKFLT}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace scenario
