#include "machine/machine.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "machine/bios_data.h"

namespace machine {
namespace {

struct CountingHooks : TerminalHooks {
  void ScreenMayHaveChanged() override { ++changes; }
  int changes = 0;
};

// The host's request handling, in-process, without a socket.
class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = Machine::Create({.stdin_fd = -1, .stdout_fd = -1, .ticks = [] { return 500; }});
    ASSERT_NE(machine_, nullptr);
    machine_->set_terminal_hooks(&hooks_);
  }
  Message Serve(const Message& m, std::vector<uint8_t> extra = {}) {
    auto record = EncodeMessage(m);
    std::vector<uint8_t> datagram(record.begin(), record.end());
    datagram.insert(datagram.end(), extra.begin(), extra.end());
    return machine_->Serve(datagram);
  }
  static Message Request(Op op, uint16_t arg, uint32_t value = 0) {
    Message m;
    m.op = static_cast<uint16_t>(op);
    m.arg = arg;
    m.value = value;
    return m;
  }

  CountingHooks hooks_;
  std::unique_ptr<Machine> machine_;
};

TEST_F(ServeTest, IntRunsThroughTheVectorAndReturnsEveryRegister) {
  machine_->RegisterHandler({0x0800, 0x0010}, [](Registers& r) {
    r.ax = 0xAAAA;
    r.set_carry_flag(true);
  });
  machine_->SetVector(0x65, {0x0800, 0x0010});
  Message m = Request(Op::kInt, 0x65);
  m.regs.bx = 0x1234;
  m.regs.cs = 0x2000;
  m.regs.ip = 0x0100;
  Message reply = Serve(m);
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(reply.op, 1);
  EXPECT_EQ(reply.arg, 0x65);
  EXPECT_EQ(reply.regs.ax, 0xAAAA);
  EXPECT_EQ(reply.regs.bx, 0x1234);
  EXPECT_EQ(reply.regs.cs, 0x2000);
  EXPECT_EQ(reply.regs.ip, 0x0100);
  EXPECT_TRUE(reply.regs.carry_flag());
  EXPECT_EQ(hooks_.changes, 1);
}

TEST_F(ServeTest, KeysAreQueuedUpTo4096AndReportedInValue) {
  std::vector<uint8_t> codes;
  for (int i = 0; i < 3000; ++i) {
    codes.push_back(0x61);
    codes.push_back(0x1E);
  }
  EXPECT_EQ(Serve(Request(Op::kKeys, 3000), codes).value, 3000u);
  Message second = Serve(Request(Op::kKeys, 3000), codes);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.value, 1096u);
  EXPECT_EQ(machine_->keyboard_source().queued(), 4096u);
  // KEYS does not touch the BIOS buffer.
  EXPECT_EQ(machine_->memory().Read16(bda::kSegment, bda::kKeyBufferHead),
            machine_->memory().Read16(bda::kSegment, bda::kKeyBufferTail));
}

TEST_F(ServeTest, ShiftSetsTheFlagsByte) {
  EXPECT_EQ(Serve(Request(Op::kShift, 0, 0x1208)).status, 0);
  EXPECT_EQ(machine_->memory().Read8(bda::kSegment, bda::kShiftFlags), 0x08);
}

TEST_F(ServeTest, ClockOperationsReturnTheCount) {
  EXPECT_EQ(Serve(Request(Op::kClock, 0)).value, 500u);
  EXPECT_EQ(Serve(Request(Op::kClock, 3, 0x1800AF)).value, 0x1800AFu);
  EXPECT_EQ(Serve(Request(Op::kClock, 4, 2)).value, 1u);
  EXPECT_EQ(machine_->memory().Read8(bda::kSegment, bda::kMidnightFlag), 1);
}

TEST_F(ServeTest, BadRequestsGetAStatusAndTheNextIsServed) {
  EXPECT_EQ(machine_->Serve(std::vector<uint8_t>{1, 0, 0x10}).status, 2);
  EXPECT_EQ(Serve(Request(Op::kInt, 256)).status, 2);
  EXPECT_EQ(Serve(Request(static_cast<Op>(7), 0)).status, 1);
  EXPECT_EQ(Serve(Request(Op::kKeys, 2), {1, 2, 3}).status, 2);
  EXPECT_EQ(machine_->keyboard_source().queued(), 0u);
  Message version = Request(Op::kInt, 0x21);
  version.regs.ax = 0x3000;
  EXPECT_EQ(Serve(version).regs.ax, 0x0005);
  EXPECT_EQ(machine_->requests_served(), 5u);  // the bad ones count too
}

// Started with standard input and output closed, the machine keeps its own descriptors off 0-2,
// so console output cannot land in its memory.
TEST(MachineStartTest, ClosedStandardStreamsAreNotReused) {
  UniqueFd saved_in(dup(0)), saved_out(dup(1));
  close(0);
  close(1);
  std::unique_ptr<Machine> machine = Machine::Create({.stdin_fd = 0, .stdout_fd = 1, .ticks = {}});
  int memory_fd = -1;
  uint16_t vector_offset = 0;
  Registers check;
  check.ax = 0x1100;
  if (machine) {
    memory_fd = machine->memory_fd();
    machine->WriteConsole("into nothing");
    vector_offset = machine->memory().Read16(0, 0x10 * 4);
    machine->Interrupt(0x16, check);
  }
  dup2(saved_in.get(), 0);
  dup2(saved_out.get(), 1);
  ASSERT_NE(machine, nullptr);
  EXPECT_GT(memory_fd, 2);
  EXPECT_EQ(vector_offset, kVideoEntry.offset);
  EXPECT_TRUE(check.zero_flag());  // no input: nothing waiting (and no guest to hang up)
}

}  // namespace
}  // namespace machine
