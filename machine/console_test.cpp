/*
 * Tests the console through a Machine whose standard output is a pipe, driving it with
 * WriteConsole. Helpers read cells as 80-column mode 3, read the cursor bytes from the BIOS data
 * area, and read what reached the pipe.
 */
#include "machine/console.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/bios_data.h"
#include "machine/machine.h"
#include "machine/testing/pipe.h"

namespace machine {
namespace {

struct CountingHooks : TerminalHooks {
  void ScreenMayHaveChanged() override { ++changes; }
  void Bell() override { ++bells; }
  int changes = 0;
  int bells = 0;
};

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = Machine::Create({.stdin_fd = -1, .stdout_fd = out_.write_end.get(), .ticks = {}});
    ASSERT_NE(machine_, nullptr);
    // With the terminal flag off, PassesToStdout depends only on the guest-running flag.
    machine_->console().set_stdout_is_terminal(false);
  }
  Memory& memory() { return machine_->memory(); }
  uint16_t Cell(int row, int column) {
    return memory().Read16(kTextSegment, static_cast<uint16_t>((row * 80 + column) * 2));
  }
  std::string Row(int row, int width) {
    std::string text;
    for (int c = 0; c < width; ++c)
      text.push_back(static_cast<char>(Cell(row, c) & 0xFF));
    return text;
  }
  int CursorRow() { return memory().Read8(bda::kSegment, bda::kCursorPos + 1); }
  int CursorColumn() { return memory().Read8(bda::kSegment, bda::kCursorPos); }

  testing::Pipe out_;
  std::unique_ptr<Machine> machine_;
};

TEST_F(ConsoleTest, DrawsAtTheCursorKeepingTheAttribute) {
  memory().Write8(kTextSegment, 1, 0x1E);
  machine_->WriteConsole("Hi");
  // 'H' (48h) lands in the low byte while the 1Eh attribute stays; the next cell keeps the blank
  // screen's 07h.
  EXPECT_EQ(Cell(0, 0), 0x1E48);
  EXPECT_EQ(Cell(0, 1), 0x0769);
  EXPECT_EQ(CursorColumn(), 2);
  EXPECT_EQ(CursorRow(), 0);
}

TEST_F(ConsoleTest, CarriageReturnLineFeedAndBackspaceMoveTheCursor) {
  machine_->WriteConsole("abc\rX\nY");
  EXPECT_EQ(Row(0, 3), "Xbc");
  // LF goes down without returning to column 0.
  EXPECT_EQ(Row(1, 3), " Y ");
  machine_->WriteConsole("\b\bZ");
  // Two backspaces from column 2 reach column 0, where Z is drawn.
  EXPECT_EQ(Row(1, 3), "ZY ");
  machine_->WriteConsole("\r\b");  // backspace at column 0 stays there
  EXPECT_EQ(CursorColumn(), 0);
}

TEST_F(ConsoleTest, LineFeedOnTheLastRowScrolls) {
  for (int i = 0; i < 25; ++i)
    machine_->WriteConsole(std::string(1, static_cast<char>('A' + i)) + "\r\n");
  // 25 lines and a final LF: the first line scrolled off, the last row is blank.
  EXPECT_EQ(Row(0, 1), "B");
  EXPECT_EQ(Row(23, 1), "Y");
  EXPECT_EQ(Cell(24, 0), kBlankCell);
  EXPECT_EQ(CursorRow(), 24);
}

TEST_F(ConsoleTest, WritingPastTheLastColumnWrapsAndScrollsAtTheBottom) {
  // In the word 184Fh, the low byte 4Fh is the column (79) and the high byte 18h is the row (24).
  // x fills the last cell, and the wrap scrolls it up to row 23.
  memory().Write16(bda::kSegment, bda::kCursorPos, 0x184F);  // row 24, column 79
  machine_->WriteConsole("xy");
  EXPECT_EQ(Row(23, 80).back(), 'x');
  EXPECT_EQ(Row(24, 1), "y");
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(ConsoleTest, BellBeepsAndDrawsNothingButReachesStdout) {
  CountingHooks hooks;
  machine_->set_terminal_hooks(&hooks);
  machine_->WriteConsole("a\ab");
  // BEL moves nothing, so b lands at column 1.
  EXPECT_EQ(Row(0, 3), "ab ");
  EXPECT_EQ(hooks.bells, 1);
  // Write notifies the hooks once per call.
  EXPECT_GE(hooks.changes, 1);
  // BEL still reaches standard output unchanged.
  EXPECT_EQ(out_.ReadAvailable(), "a\ab");
}

TEST_F(ConsoleTest, StdoutGetsTheBytesUnlessAGuestRunsOnATerminal) {
  struct Case {
    bool guest_running;
    bool terminal;
    bool passes;
  };
  const Case cases[] = {
      {false, false, true}, {true, false, true}, {false, true, true}, {true, true, false}};
  for (const Case& c : cases) {
    machine_->console().set_guest_running(c.guest_running);
    machine_->console().set_stdout_is_terminal(c.terminal);
    machine_->WriteConsole("line\r\n");
    EXPECT_EQ(out_.ReadAvailable(), c.passes ? "line\r\n" : "")
        << "guest " << c.guest_running << " terminal " << c.terminal;
  }
  // Text memory gets the bytes in every case.
  EXPECT_EQ(Row(3, 4), "line");
}

}  // namespace
}  // namespace machine
