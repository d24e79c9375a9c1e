#include "machine/dos.h"

#include <gtest/gtest.h>

#include <cstring>

#include "machine/bios_data.h"
#include "machine/machine.h"
#include "machine/testing/pipe.h"

namespace machine {
namespace {

class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = Machine::Create({.stdin_fd = -1, .stdout_fd = out_.write_end.get(), .ticks = {}});
    ASSERT_NE(machine_, nullptr);
  }
  Registers Int21(Registers regs) {
    machine_->Interrupt(0x21, regs);
    return regs;
  }
  Registers Ah(uint16_t ax) {
    Registers regs;
    regs.ax = ax;
    return regs;
  }
  void Put(uint16_t segment, uint16_t offset, const char* text) {
    machine_->memory().WriteBytes(
        segment, offset, std::span(reinterpret_cast<const uint8_t*>(text), std::strlen(text)));
  }

  testing::Pipe out_;
  std::unique_ptr<Machine> machine_;
};

TEST_F(DosTest, ConsoleOutputFunctions) {
  Registers putc = Ah(0x0200);
  putc.dx = 'A';
  EXPECT_EQ(Int21(putc).al(), 'A');

  Put(0x2000, 0x0010, "dollar$not this");
  Registers string = Ah(0x0900);
  string.ds = 0x2000;
  string.dx = 0x0010;
  EXPECT_EQ(Int21(string).al(), '$');

  Put(0x2000, 0x0100, "one\r\ntwo");
  for (uint16_t handle : {1, 2}) {
    Registers write = Ah(0x4000);
    write.bx = handle;
    write.cx = 5;
    write.ds = 0x2000;
    write.dx = 0x0100;
    write.flags |= kCarryFlag;
    Registers out = Int21(write);
    EXPECT_FALSE(out.carry_flag());
    EXPECT_EQ(out.ax, 5);
  }
  EXPECT_EQ(out_.ReadAvailable(), "Adollarone\r\none\r\n");
  EXPECT_EQ(machine_->memory().Read8(kTextSegment, 0), 'A');
}

TEST_F(DosTest, WriteToAnotherHandleFails) {
  Registers write = Ah(0x4000);
  write.bx = 5;
  write.cx = 3;
  Registers out = Int21(write);
  EXPECT_TRUE(out.carry_flag());
  EXPECT_EQ(out.ax, 6);
  EXPECT_EQ(out_.ReadAvailable(), "");
}

TEST_F(DosTest, StringWrapsInsideItsSegment) {
  Put(0x3000, 0xFFFE, "ab");
  Put(0x3000, 0x0000, "c$");
  Registers string = Ah(0x0900);
  string.ds = 0x3000;
  string.dx = 0xFFFE;
  Int21(string);
  EXPECT_EQ(out_.ReadAvailable(), "abc");
}

TEST_F(DosTest, VectorsAreSetAndReadThroughTheTable) {
  Registers set = Ah(0x2565);
  set.ds = 0x1234;
  set.dx = 0x5678;
  Int21(set);
  EXPECT_EQ(machine_->GetVector(0x65), (FarPtr{0x1234, 0x5678}));
  Registers get = Int21(Ah(0x3516));
  EXPECT_EQ(get.es, kKeyboardEntry.segment);
  EXPECT_EQ(get.bx, kKeyboardEntry.offset);
}

TEST_F(DosTest, VersionIsFive) {
  Registers regs = Ah(0x3000);
  regs.bx = 0xFFFF;
  regs = Int21(regs);
  EXPECT_EQ(regs.al(), 5);
  EXPECT_EQ(regs.ah(), 0);
}

TEST_F(DosTest, FlushEmptiesTheBufferButNotTheQueuedKeys) {
  const uint16_t queued[] = {0x3062};
  machine_->QueueKeys(queued);
  Registers store;
  store.ax = 0x0500;
  store.cx = 0x1E61;
  machine_->Interrupt(0x16, store);
  Int21(Ah(0x0C00));
  Registers read;
  read.ax = 0x1000;
  machine_->Interrupt(0x16, read);
  EXPECT_EQ(read.ax, 0x3062);
}

TEST_F(DosTest, MemoryBlocksComeFromSegments1000hTo9FFFh) {
  Registers alloc = Ah(0x4800);
  alloc.bx = 0x100;
  Registers a = Int21(alloc);
  EXPECT_FALSE(a.carry_flag());
  EXPECT_EQ(a.ax, 0x1000);
  Registers b = Int21(alloc);
  EXPECT_EQ(b.ax, 0x1100);

  Registers too_big = Ah(0x4800);
  too_big.bx = 0x9000;
  Registers fail = Int21(too_big);
  EXPECT_TRUE(fail.carry_flag());
  EXPECT_EQ(fail.ax, 8);
  EXPECT_EQ(fail.bx, 0x9000 - 0x200);

  Registers free = Ah(0x4900);
  free.es = 0x1000;
  EXPECT_FALSE(Int21(free).carry_flag());
  Registers again = Int21(free);
  EXPECT_TRUE(again.carry_flag());
  EXPECT_EQ(again.ax, 9);
  // The freed hole is used first.
  Registers small = Ah(0x4800);
  small.bx = 0x80;
  EXPECT_EQ(Int21(small).ax, 0x1000);
  EXPECT_EQ(machine_->dos().guest_memory().blocks(), 2u);
}

TEST_F(DosTest, WholeGuestMemoryCanBeAllocatedOnce) {
  Registers alloc = Ah(0x4800);
  alloc.bx = 0x9000;
  EXPECT_EQ(Int21(alloc).ax, 0x1000);
  alloc.bx = 1;
  Registers none = Int21(alloc);
  EXPECT_TRUE(none.carry_flag());
  EXPECT_EQ(none.bx, 0);
}

TEST_F(DosTest, OtherFunctionsSetCarryAndAxOne) {
  for (uint16_t ax : {0x0100, 0x3D00, 0x4A00, 0x4C00}) {
    Registers out = Int21(Ah(ax));
    EXPECT_TRUE(out.carry_flag()) << std::hex << ax;
    EXPECT_EQ(out.ax, 1);
  }
}

}  // namespace
}  // namespace machine
