#include "kase/keyboard/auto_save.h"

#include <gtest/gtest.h>

#include <vector>

namespace kase {
namespace {

class FakeClockAndKeys : public AutoSaveCalls {
 public:
  uint32_t ticks = 0;
  uint8_t flags = 0;
  int flag_reads = 0;
  std::vector<KeyCode> stored;
  uint32_t ReadTicks() override { return ticks; }
  uint8_t KeyboardFlags() override {
    ++flag_reads;
    return flags;
  }
  void StoreKey(KeyCode key) override { stored.push_back(key); }
};

class AutoSaveTest : public testing::Test {
 protected:
  SharedState state;
  FakeClockAndKeys calls;
  bool SavesAt(uint32_t ticks) {
    calls.ticks = ticks;
    std::size_t before = calls.stored.size();
    TryAutoSave(state, calls);
    return calls.stored.size() > before;
  }
};

TEST_F(AutoSaveTest, IdleTimeMustBeExceeded) {
  state.last_key_ticks = 5000;
  EXPECT_FALSE(SavesAt(5180));
  EXPECT_EQ(calls.flag_reads, 0);  // the flags byte is read only when both times pass
  EXPECT_TRUE(SavesAt(5181));
  EXPECT_EQ(calls.stored, std::vector<KeyCode>{0x3C00});
  EXPECT_EQ(state.last_save_ticks, 5181u);
}

TEST_F(AutoSaveTest, ThePeriodSinceTheLastSave) {
  state.last_key_ticks = 0;
  EXPECT_FALSE(SavesAt(1080));  // before the first save the period counts from 0
  EXPECT_TRUE(SavesAt(1081));
  EXPECT_FALSE(SavesAt(1081 + 1080));
  EXPECT_TRUE(SavesAt(1081 + 1081));
}

TEST_F(AutoSaveTest, ShiftCtrlOrAltHeldStopsItButLockBitsDoNot) {
  state.last_key_ticks = 0;
  for (uint8_t bit : {0x01, 0x02, 0x04, 0x08}) {
    calls.flags = bit;
    EXPECT_FALSE(SavesAt(5000)) << int{bit};
    EXPECT_EQ(state.last_save_ticks, 0u);
  }
  calls.flags = 0xF0;
  EXPECT_TRUE(SavesAt(5000));
}

TEST_F(AutoSaveTest, ZeroSettingsPassAnyPositiveDifference) {
  state.idle_time = 0;
  state.auto_save_period = 0;
  state.last_key_ticks = 100;
  state.last_save_ticks = 100;
  EXPECT_FALSE(SavesAt(100));
  EXPECT_TRUE(SavesAt(101));
}

TEST_F(AutoSaveTest, DifferencesAreSigned32Bit) {
  // After midnight the count restarts: a key read before midnight makes the difference negative.
  state.last_key_ticks = 0x1800A0;
  EXPECT_FALSE(SavesAt(50));
  // Differences wrap in 32 bits: a count just past 2^32 - 1 is close to one just below it.
  state.last_key_ticks = 0xFFFFFF00u;
  state.last_save_ticks = 0xFFFFF000u;
  state.auto_save_period = 100;
  EXPECT_TRUE(SavesAt(0x00000100u));
}

TEST_F(AutoSaveTest, AStoreThatFailsStillMovesLastSaveTicks) {
  // The store's result is never looked at: the time of the attempt is the time of the save.
  state.last_key_ticks = 0;
  ASSERT_TRUE(SavesAt(2000));
  EXPECT_EQ(state.last_save_ticks, 2000u);
  EXPECT_FALSE(SavesAt(2500));
}

}  // namespace
}  // namespace kase
