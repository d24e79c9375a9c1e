#include "machine/bios_clock.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/bios_data.h"

namespace machine {
namespace {

class ClockTest : public ::testing::Test {
 protected:
  Registers Int1A(uint16_t ax, uint16_t cx = 0, uint16_t dx = 0) {
    Registers regs;
    regs.ax = ax;
    regs.cx = cx;
    regs.dx = dx;
    clock_.Handle(regs);
    return regs;
  }
  uint8_t MidnightFlag() { return memory_.Read8(bda::kSegment, bda::kMidnightFlag); }

  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(kMemorySize);
  Memory memory_{bytes_};
  int64_t now_ = kTicksPerDay * 3 + 1000;  // the source's origin is arbitrary
  ClockService clock_{memory_, [this] { return now_; }};
};

TEST(TickRateTest, TicksRunAt1193180Over65536PerSecond) {
  constexpr int64_t kSecond = 1'000'000'000;
  EXPECT_EQ(TicksFromNanoseconds(0), 0);
  EXPECT_EQ(TicksFromNanoseconds(kSecond), 18);  // 18.2065...
  EXPECT_EQ(TicksFromNanoseconds(3600 * kSecond), 65543);
  EXPECT_EQ(TicksFromNanoseconds(86400 * kSecond), kTicksPerDay);
}

TEST_F(ClockTest, CountStartsAtTheSourcesTimeOfDayAndRuns) {
  EXPECT_EQ(clock_.Operate(ClockOp::kRead, 0), 1000u);
  EXPECT_EQ(memory_.Read32(bda::kSegment, bda::kTickCount), 1000u);
  now_ += 5;
  Registers regs = Int1A(0x0000);
  EXPECT_EQ(regs.cx, 0);
  EXPECT_EQ(regs.dx, 1005);
  EXPECT_EQ(regs.al(), 0);
}

TEST_F(ClockTest, FrozenClockStaysAndRunsOnFromItsValue) {
  EXPECT_EQ(clock_.Operate(ClockOp::kFreeze, 0), 1000u);
  now_ += 500;
  EXPECT_EQ(clock_.Operate(ClockOp::kRead, 0), 1000u);
  EXPECT_EQ(clock_.Operate(ClockOp::kAdvance, 181), 1181u);
  EXPECT_EQ(clock_.Operate(ClockOp::kRun, 0), 1181u);
  now_ += 10;
  EXPECT_EQ(clock_.Operate(ClockOp::kRead, 0), 1191u);
}

TEST_F(ClockTest, SetTakesCxDxOrTheClockValue) {
  Int1A(0x0100, 0x0012, 0x3456);
  EXPECT_EQ(clock_.Operate(ClockOp::kRead, 0), 0x123456u);
  EXPECT_EQ(clock_.Operate(ClockOp::kSet, 77), 77u);
  EXPECT_EQ(MidnightFlag(), 0);
}

TEST_F(ClockTest, PassingMidnightWrapsAndSetsTheFlagOnce) {
  clock_.Operate(ClockOp::kFreeze, 0);
  clock_.Operate(ClockOp::kSet, kTicksPerDay - 2);
  EXPECT_EQ(clock_.Operate(ClockOp::kAdvance, 1), kTicksPerDay - 1);
  EXPECT_EQ(MidnightFlag(), 0);
  EXPECT_EQ(clock_.Operate(ClockOp::kAdvance, 3), 2u);
  EXPECT_EQ(MidnightFlag(), 1);
  Registers first = Int1A(0x0000);
  EXPECT_EQ(first.al(), 1);
  EXPECT_EQ(first.dx, 2);
  EXPECT_EQ(Int1A(0x0000).al(), 0);  // read clears it
}

TEST_F(ClockTest, RunningClockWrapsAtMidnightToo) {
  clock_.Operate(ClockOp::kSet, kTicksPerDay - 1);
  now_ += 2;
  Registers regs = Int1A(0x0000);
  EXPECT_EQ(regs.dx, 1);
  EXPECT_EQ(regs.al(), 1);
}

TEST_F(ClockTest, UnlistedFunctionLeavesRegistersUnchanged) {
  Registers regs;
  regs.ax = 0x0200;
  const Registers before = regs;
  clock_.Handle(regs);
  EXPECT_EQ(regs, before);
}

}  // namespace
}  // namespace machine
