#include "recase/progress_line.h"

#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace recase {
namespace {

using std::chrono::milliseconds;

// One terminal line as the bytes written leave it: "\r" goes back to its start, every other
// byte is put where the cursor is.
struct ScreenLine {
  std::string cells;
  std::size_t cursor = 0;

  void Put(std::string_view bytes) {
    for (char c : bytes) {
      if (c == '\r') {
        cursor = 0;
        continue;
      }
      if (cursor >= cells.size()) cells.resize(cursor + 1, ' ');
      cells[cursor++] = c;
    }
  }
  // What a reader sees: the cells without the blanks at the end.
  std::string Visible() const { return cells.substr(0, cells.find_last_not_of(' ') + 1); }
};

// A line on a pretend terminal with a clock the test moves.
class ProgressLineTest : public ::testing::Test {
 protected:
  std::chrono::steady_clock::time_point now_{std::chrono::seconds(100)};
  ScreenLine screen_;
  std::string written_;
  std::size_t width_ = 0;
  int writes_ = 0;

  ProgressLine MakeLine() {
    return ProgressLine(
        [this](std::string_view bytes, std::size_t width) {
          screen_.Put(bytes);
          written_ += bytes;
          width_ = width;
          ++writes_;
        },
        [this] { return now_; });
  }
  void Wait(int ms) { now_ += milliseconds(ms); }
};

TEST_F(ProgressLineTest, NothingShowsBeforeTheDelaySoShortRunsPrintNothing) {
  {
    ProgressLine line = MakeLine();
    EXPECT_TRUE(line.enabled());
    line.Show("recase: 1/9 files");
    Wait(499);
    EXPECT_FALSE(line.Due());
    line.Show("recase: 8/9 files");
    line.Clear();
  }  // and ended, cleared
  EXPECT_EQ(written_, "");
}

TEST_F(ProgressLineTest, AfterTheDelayTheLineIsRewrittenInPlaceAtMostFourTimesASecond) {
  ProgressLine line = MakeLine();
  Wait(500);
  EXPECT_TRUE(line.Due());
  line.Show("recase: 10/900 files");
  EXPECT_EQ(written_, "\rrecase: 10/900 files");
  EXPECT_EQ(screen_.Visible(), "recase: 10/900 files");
  // Updates asked for in between are dropped, not queued.
  for (int i = 0; i < 24; ++i) {
    Wait(10);
    EXPECT_FALSE(line.Due());
    line.Show("recase: " + std::to_string(11 + i) + "/900 files");
  }
  EXPECT_EQ(writes_, 1);
  Wait(10);  // 250 ms after the first drawing
  line.Show("recase: 99/900 files");
  EXPECT_EQ(writes_, 2);
  EXPECT_EQ(screen_.Visible(), "recase: 99/900 files");
  EXPECT_EQ(screen_.cells.find('\n'), std::string::npos);
}

TEST_F(ProgressLineTest, AShorterTextCoversTheRestOfTheLongerOne) {
  ProgressLine line = MakeLine();
  Wait(500);
  line.Show("recase --learn: choosing the words, 12 s");
  EXPECT_EQ(width_, 40u);
  Wait(250);
  line.Show("recase: 5 s");
  EXPECT_EQ(screen_.Visible(), "recase: 5 s");
  EXPECT_EQ(width_, 40u);  // the spaces written are on the line too
}

TEST_F(ProgressLineTest, ATextWiderThanTheTerminalIsCutSoTheLineNeverWraps) {
  ProgressLine line(
      [this](std::string_view bytes, std::size_t width) {
        screen_.Put(bytes);
        width_ = width;
      },
      [this] { return now_; }, ProgressTiming{}, 20);
  Wait(500);
  line.Show("recase --learn: 1587 files read, choosing the words, 15 s");
  EXPECT_EQ(screen_.Visible(), "recase --learn: 1");
  EXPECT_EQ(width_, 17u);
  line.Clear();
  EXPECT_EQ(screen_.Visible(), "");
}

TEST_F(ProgressLineTest, TheSameTextIsNotWrittenAgain) {
  ProgressLine line = MakeLine();
  Wait(500);
  line.Show("recase: 3/4 files");
  Wait(1000);
  line.Show("recase: 3/4 files");
  EXPECT_EQ(writes_, 1);
}

TEST_F(ProgressLineTest, ClearingLeavesAnEmptyLineWithTheCursorAtItsStart) {
  ProgressLine line = MakeLine();
  Wait(600);
  line.Show("recase: 1/2 files");
  line.Clear();
  EXPECT_EQ(screen_.Visible(), "");
  EXPECT_EQ(screen_.cursor, 0u);
  EXPECT_EQ(width_, 0u);
  const int writes = writes_;
  line.Clear();  // nothing shown: nothing to write
  EXPECT_EQ(writes_, writes);
  // A message printed now starts on a clean line; the progress comes back after it.
  screen_.Put("recase: a.pas: skipped");
  EXPECT_EQ(screen_.Visible(), "recase: a.pas: skipped");
  screen_ = {};
  Wait(250);
  line.Show("recase: 2/2 files");
  EXPECT_EQ(screen_.Visible(), "recase: 2/2 files");
}

TEST_F(ProgressLineTest, TheEndOfTheRunClearsTheLine) {
  {
    ProgressLine line = MakeLine();
    Wait(700);
    line.Show("recase --learn: 7/8 files read");
    EXPECT_EQ(screen_.Visible(), "recase --learn: 7/8 files read");
  }
  EXPECT_EQ(screen_.Visible(), "");
  EXPECT_EQ(screen_.cursor, 0u);
  EXPECT_EQ(written_.back(), '\r');
}

TEST_F(ProgressLineTest, ElapsedTimeIsTheClocks) {
  ProgressLine line = MakeLine();
  Wait(1500);
  EXPECT_EQ(line.Elapsed(), milliseconds(1500));
}

TEST(TerminalProgressLineTest, WritesNothingIntoAPipeOrAFile) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  {
    ProgressLine line = TerminalProgressLine(pipe_fds[1]);
    EXPECT_FALSE(line.enabled());
    EXPECT_FALSE(line.Due());
    line.Show("recase: 1/2 files");
    line.Clear();
  }
  close(pipe_fds[1]);
  char byte;
  EXPECT_EQ(read(pipe_fds[0], &byte, 1), 0);  // end of file: nothing was written
  close(pipe_fds[0]);
}

TEST(TerminalProgressLineTest, IsEnabledOnATerminal) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(TerminalProgressLine(slave).enabled());
  close(slave);
  close(master);
}

}  // namespace
}  // namespace recase
