#include "machine/terminal_input.h"

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "machine/machine.h"
#include "machine/unique_fd.h"

namespace machine {
namespace {

MachineOptions Headless() {
  MachineOptions options;
  options.stdin_fd = -1;
  options.stdout_fd = -1;
  return options;
}

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(RawTerminalInputTest, NothingForAnInputThatIsNoTerminal) {
  std::unique_ptr<Machine> machine = Machine::Create(Headless());
  ASSERT_NE(machine, nullptr);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  UniqueFd read_end(fds[0]), write_end(fds[1]);
  EXPECT_EQ(RawTerminalInput::Create(*machine, read_end.get()), nullptr);
}

TEST(RawTerminalInputTest, RawWhileAGuestRunsAndGivenBackAfter) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  UniqueFd master_fd(master), slave_fd(slave);
  termios original;
  ASSERT_EQ(tcgetattr(slave, &original), 0);

  std::unique_ptr<Machine> machine = Machine::Create(Headless());
  ASSERT_NE(machine, nullptr);
  std::unique_ptr<RawTerminalInput> input = RawTerminalInput::Create(*machine, slave);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(&machine->terminal_hooks(), input.get());

  input->GuestRunStarted();
  termios during;
  ASSERT_EQ(tcgetattr(slave, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(during.c_iflag & ICRNL, 0u);
  EXPECT_EQ(during.c_oflag, original.c_oflag);  // output is left alone

  input->GuestRunEnded();
  termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(SameMode(after, original));

  // A run still going when the object goes is ended first.
  input->GuestRunStarted();
  input.reset();
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(SameMode(after, original));
}

}  // namespace
}  // namespace machine
