#include "machine/keyboard_source.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <vector>

#include "machine/testing/pipe.h"

namespace machine {
namespace {

using Outcome = KeyboardSource::Outcome;

std::vector<uint16_t> TakeAll(KeyboardSource& source) {
  std::vector<uint16_t> keys;
  for (;;) {
    KeyboardSource::Next next = source.TakeKey(false);
    if (next.outcome != Outcome::kKey) return keys;
    keys.push_back(next.key);
  }
}

TEST(KeyboardSourceTest, PipeBytesAreDecodedAndAnEscAtTheEndStandsAlone) {
  testing::Pipe input;
  KeyboardSource source(input.read_end.get());
  input.Write("a\x1b[D\r\x1b");
  EXPECT_EQ(TakeAll(source), (std::vector<uint16_t>{0x1E61, 0x4B00, 0x1C0D, 0x011B}));
}

TEST(KeyboardSourceTest, QueueComesFirstAndHoldsAtMost4096) {
  testing::Pipe input;
  KeyboardSource source(input.read_end.get());
  input.Write("b");
  std::vector<uint16_t> many(5000, 0x1E61);
  EXPECT_EQ(source.QueueKeys(many), 4096u);
  EXPECT_EQ(source.QueueKeys(many), 0u);
  std::vector<uint16_t> keys = TakeAll(source);
  ASSERT_EQ(keys.size(), 4097u);
  EXPECT_EQ(keys.back(), 0x3062);
}

TEST(KeyboardSourceTest, EndOfInputAndNoInputAreEnded) {
  testing::Pipe input;
  KeyboardSource source(input.read_end.get());
  EXPECT_EQ(source.TakeKey(false).outcome, Outcome::kNothing);
  input.write_end.Reset();
  EXPECT_EQ(source.TakeKey(false).outcome, Outcome::kEnded);
  EXPECT_EQ(source.TakeKey(true).outcome, Outcome::kEnded);

  KeyboardSource none(-1);
  EXPECT_EQ(none.TakeKey(true).outcome, Outcome::kEnded);
  const uint16_t key[] = {0x1E61};
  none.QueueKeys(key);
  EXPECT_EQ(none.TakeKey(true).key, 0x1E61);
}

TEST(KeyboardSourceTest, WatchedDescriptorEndsAWaitThatWasAnnounced) {
  testing::Pipe input;
  KeyboardSource source(input.read_end.get());
  UniqueFd event(eventfd(0, EFD_CLOEXEC));
  source.set_watch_fds({event.get()});
  // The announcement comes before the blocking wait: here it is what ends the wait.
  struct AnnouncingHooks : TerminalHooks {
    int event_fd = -1;
    int waits = 0;
    void InputWaitStarts() override {
      ++waits;
      const uint64_t one = 1;
      ASSERT_EQ(write(event_fd, &one, sizeof one), 8);
    }
  } hooks;
  hooks.event_fd = event.get();
  source.set_hooks(&hooks);
  EXPECT_EQ(source.TakeKey(true).outcome, KeyboardSource::Outcome::kInterrupted);
  EXPECT_EQ(hooks.waits, 1);
  // Bytes already typed win over the watched event, and need no wait.
  input.Write("c");
  KeyboardSource::Next next = source.TakeKey(true);
  EXPECT_EQ(next.outcome, KeyboardSource::Outcome::kKey);
  EXPECT_EQ(next.key, 0x2E63);
  EXPECT_EQ(hooks.waits, 1);
}

TEST(KeyboardSourceTest, TerminalEscWaitsBrieflyForTheRestOfASequence) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  UniqueFd master_fd(master), slave_fd(slave);
  termios raw;
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);

  KeyboardSource source(slave);
  ASSERT_EQ(write(master, "\x1b[1;5D", 6), 6);
  KeyboardSource::Next ctrl_left = source.TakeKey(true);
  EXPECT_EQ(ctrl_left.key, 0x7300);
  ASSERT_EQ(write(master, "\x1b", 1), 1);
  KeyboardSource::Next esc = source.TakeKey(true);
  EXPECT_EQ(esc.outcome, Outcome::kKey);
  EXPECT_EQ(esc.key, 0x011B);
}

// A display that asks to draw once the source announces its wait, and types a key when it has
// drawn.
struct DrawingHooks : TerminalHooks {
  void InputWaitStarts() override {
    ++waits;
    events.Write("x");
  }
  int display_event_fd() const override { return events.read_end.get(); }
  void HandleDisplayEvents() override {
    ++draws;
    events.ReadAvailable();
    input->Write("a");
  }
  testing::Pipe events;
  const testing::Pipe* input = nullptr;
  int waits = 0;
  int draws = 0;
};

TEST(KeyboardSourceTest, AWaitForAKeyLetsTheDisplayDrawFirstAndMeanwhile) {
  testing::Pipe input;
  DrawingHooks hooks;
  hooks.input = &input;
  KeyboardSource source(input.read_end.get());
  source.set_hooks(&hooks);

  EXPECT_EQ(source.TakeKey(false).outcome, Outcome::kNothing);  // a check does not wait
  EXPECT_EQ(hooks.waits, 0);

  KeyboardSource::Next next = source.TakeKey(true);
  EXPECT_EQ(hooks.waits, 1);
  EXPECT_EQ(hooks.draws, 1);  // the display's event did not end the wait; the key did
  EXPECT_EQ(next.outcome, Outcome::kKey);
  EXPECT_EQ(next.key, 0x1E61);
}

}  // namespace
}  // namespace machine
