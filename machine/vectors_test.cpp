/*
 * Each test builds its own InterruptTable over a fresh zero-filled buffer, registers native
 * handlers at chosen addresses, points vectors at them and checks the registers Interrupt leaves.
 */
#include "machine/vectors.h"

#include <gtest/gtest.h>

#include <vector>

namespace machine {
namespace {

class VectorsTest : public ::testing::Test {
 protected:
  // Declared before memory_ and table_, so it is built before the objects that refer to it.
  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(kMemorySize);
  Memory memory_{bytes_};
  InterruptTable table_{memory_};
};

TEST_F(VectorsTest, VectorIsStoredAtFourNAsOffsetThenSegment) {
  table_.SetVector(0x16, FarPtr{0x1234, 0x5678});
  EXPECT_EQ(memory_.Read16(0, 0x58), 0x5678);
  EXPECT_EQ(memory_.Read16(0, 0x5A), 0x1234);
  // The table in memory is the only copy: writing it there changes the vector.
  memory_.Write16(0, 0x58, 0x9ABC);
  EXPECT_EQ(table_.GetVector(0x16), (FarPtr{0x1234, 0x9ABC}));
}

TEST_F(VectorsTest, InterruptCallsTheHandlerTheVectorPointsAt) {
  table_.RegisterHandler({0xF000, 0x0010}, [](Registers& r) { r.ax = 0x1111; });
  table_.RegisterHandler({0xF000, 0x0020}, [](Registers& r) { r.ax = 0x2222; });
  table_.SetVector(0x60, {0xF000, 0x0020});
  Registers regs;
  table_.Interrupt(0x60, regs);
  // Only the handler at the address the vector holds runs.
  EXPECT_EQ(regs.ax, 0x2222);
}

TEST_F(VectorsTest, VectorWithoutHandlerLeavesRegistersUnchanged) {
  // No handler is registered at 1234:0000, so CallHandler returns without touching regs.
  table_.SetVector(0x61, {0x1234, 0x0000});
  Registers regs;
  regs.ax = 0x0102;
  regs.flags = 0x0247;
  const Registers before = regs;
  table_.Interrupt(0x61, regs);
  EXPECT_EQ(regs, before);
}

TEST_F(VectorsTest, HookChainsToTheHandlerItReplacedAndIsUndone) {
  const FarPtr bios{0xF000, 0x0100};
  const FarPtr hook{0x0800, 0x0040};
  table_.RegisterHandler(bios, [](Registers& r) {
    r.ax = 0x1E61;
    r.set_zero_flag(false);
  });
  table_.SetVector(0x16, bios);

  // Saving the vector first gives the hook its chain target and the value to restore.
  const FarPtr previous = table_.GetVector(0x16);
  table_.RegisterHandler(hook, [this, previous](Registers& r) {
    table_.CallHandler(previous, r);
    r.bx = 0x4242;  // the hook adds its own result on top
  });
  table_.SetVector(0x16, hook);

  Registers regs;
  table_.Interrupt(0x16, regs);
  EXPECT_EQ(regs.ax, 0x1E61);
  EXPECT_EQ(regs.bx, 0x4242);

  // Restoring the vector takes the hook out of the path. It stays registered but is never reached,
  // so bx keeps 0.
  table_.SetVector(0x16, previous);
  Registers plain;
  table_.Interrupt(0x16, plain);
  EXPECT_EQ(plain.ax, 0x1E61);
  EXPECT_EQ(plain.bx, 0);
}

TEST_F(VectorsTest, HandlerMayCallInterruptsFromInside) {
  table_.RegisterHandler({0xF000, 0x0200},
                         [](Registers& r) { r.cx = static_cast<uint16_t>(r.cx + 1); });
  table_.SetVector(0x1A, {0xF000, 0x0200});
  table_.RegisterHandler({0xF000, 0x0300}, [this](Registers& r) {
    Registers inner;
    inner.cx = 10;
    // Each nested call adds one to inner.cx, so 10 becomes 11, then 12, which goes back in ax.
    table_.Interrupt(0x1A, inner);
    table_.Interrupt(0x1A, inner);
    r.ax = inner.cx;
  });
  table_.SetVector(0x65, {0xF000, 0x0300});
  Registers regs;
  table_.Interrupt(0x65, regs);
  EXPECT_EQ(regs.ax, 12);
}

TEST_F(VectorsTest, SelfCallingHandlerStopsAtTheDepthLimit) {
  int calls = 0;
  table_.RegisterHandler({0xF000, 0x0400}, [this, &calls](Registers& r) {
    ++calls;
    table_.Interrupt(0x66, r);
  });
  table_.SetVector(0x66, {0xF000, 0x0400});
  Registers regs;
  table_.Interrupt(0x66, regs);
  // Calls at depths 0 through 63 run the handler. The 65th Interrupt sees depth_ 64 and returns,
  // so calls ends at 64.
  EXPECT_EQ(calls, InterruptTable::kMaxDepth);
}

}  // namespace
}  // namespace machine
