/*
 * Tests interrupt 16h end to end. Each test builds a KeyboardService over a zeroed memory image
 * and a KeyboardSource that reads a pipe, calls functions through Int16, and then checks the
 * registers, the ring words in the BIOS data area and how many times the hang-up callback ran.
 * Keys come in through function 05h, through the source's queue, or as bytes written to the pipe.
 */
#include "machine/bios_keyboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/bios_data.h"
#include "machine/testing/pipe.h"

namespace machine {
namespace {

// The keyboard service on its own memory, with standard input a pipe the test controls.
class KeyboardTest : public ::testing::Test {
 protected:
  // The zeroed memory leaves head and tail at 0000h, outside the ring. Flush puts both at 001Eh,
  // so the ring offsets the tests expect start from the ring's first word.
  KeyboardTest() { buffer_.Flush(); }

  Registers Int16(uint16_t ax, uint16_t cx = 0) {
    Registers regs;
    regs.ax = ax;
    regs.cx = cx;
    service_.Handle(regs);
    return regs;
  }
  // Closes the pipe's write end, so the source reports its input as ended once the bytes already
  // written are used up.
  void EndInput() { input_.write_end.Reset(); }

  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(kMemorySize);
  Memory memory_{bytes_};
  testing::Pipe input_;
  KeyboardSource source_{input_.read_end.get()};
  int hang_ups_ = 0;
  // buffer_ works on the same memory_ as the service's own buffer, so keys pushed, popped or
  // flushed through either one are seen by the other.
  KeyboardService service_{memory_, source_, [this] { ++hang_ups_; }};
  KeyboardBuffer buffer_{memory_};
};

TEST_F(KeyboardTest, BufferHoldsFifteenKeysInTheBiosDataArea) {
  for (uint16_t i = 0; i < 15; ++i)
    EXPECT_EQ(Int16(0x0500, 0x1E00 + i).al(), 0) << i;
  // After 15 pushes the tail is 003Ch, and NextPointer(003Ch) = 001Eh + (1Eh + 2) % 20h = 001Eh,
  // which is the head, so Full refuses the sixteenth key.
  EXPECT_EQ(Int16(0x0500, 0x3062).al(), 1);  // full
  EXPECT_EQ(memory_.Read16(bda::kSegment, bda::kKeyBufferStart), 0x1E00);
  EXPECT_EQ(memory_.Read16(bda::kSegment, bda::kKeyBufferHead), bda::kKeyBufferStart);
  EXPECT_EQ(memory_.Read16(bda::kSegment, bda::kKeyBufferTail), bda::kKeyBufferEnd - 2);
  for (uint16_t i = 0; i < 15; ++i)
    EXPECT_EQ(Int16(0x1000).ax, 0x1E00 + i);
  // The ring wraps: head and tail went round to the start.
  EXPECT_EQ(Int16(0x0500, 0x1F73).al(), 0);
  // The 15 reads left head and tail both at 003Ch. The push stored the key there and wrapped the
  // tail to 001Eh, while the head stays at 003Ch until the next read.
  EXPECT_EQ(memory_.Read16(bda::kSegment, bda::kKeyBufferHead), bda::kKeyBufferEnd - 2);
  EXPECT_EQ(Int16(0x1000).ax, 0x1F73);
}

TEST_F(KeyboardTest, BasicAndExtendedFunctionsTranslate) {
  struct Case {
    uint16_t stored;
    std::optional<uint16_t> basic;  // nullopt: dropped
  };
  const Case cases[] = {
      {0x1E61, 0x1E61},       {0x4800, 0x4800},       {0x48E0, 0x4800},       {0x8400, 0x8400},
      {0x8500, std::nullopt}, {0xA200, std::nullopt}, {0xA300, std::nullopt}, {0x1CE0, 0x1C00},
  };
  for (const Case& c : cases) {
    buffer_.Flush();
    Int16(0x0500, c.stored);
    Int16(0x0500, 0x2C7A);  // a plain key behind it
    Registers check = Int16(0x0100);
    EXPECT_FALSE(check.zero_flag());
    // The basic check pops a dropped code and looks again, so it reports the plain key queued
    // behind it. 48E0h loses its E0h character, and 8400h is kept because its scan code is not
    // above 84h.
    EXPECT_EQ(check.ax, c.basic.value_or(0x2C7A)) << std::hex << c.stored;
    EXPECT_EQ(Int16(0x0000).ax, c.basic.value_or(0x2C7A)) << std::hex << c.stored;

    buffer_.Flush();
    Int16(0x0500, c.stored);
    // The extended functions return every code exactly as stored, E0h characters and high scan
    // codes included.
    EXPECT_EQ(Int16(0x1100).ax, c.stored);
    EXPECT_EQ(Int16(0x1000).ax, c.stored);
  }
}

TEST_F(KeyboardTest, CheckLeavesTheKeyQueued) {
  Int16(0x0500, 0x1E61);
  Registers first = Int16(0x1100);
  EXPECT_FALSE(first.zero_flag());
  EXPECT_EQ(first.ax, 0x1E61);
  EXPECT_EQ(Int16(0x0100).ax, 0x1E61);
  EXPECT_EQ(Int16(0x1000).ax, 0x1E61);
  Registers empty = Int16(0x1100);
  EXPECT_TRUE(empty.zero_flag());
  // Function 11h writes AX only when a key waits, so AX still holds the 1100h that was passed in.
  EXPECT_EQ(empty.ax, 0x1100);
}

TEST_F(KeyboardTest, ShiftFlagFunctions) {
  memory_.Write8(bda::kSegment, bda::kShiftFlags, bda::kCtrl | bda::kAlt | 0x10);
  // 1Ch is Ctrl 04h, Alt 08h and bit 10h. Function 02h sets only AL, so AH stays 02h, and function
  // 12h puts Ctrl and Alt in AH bits 0 and 1, giving 03h.
  EXPECT_EQ(Int16(0x0200).ax, 0x021C);
  EXPECT_EQ(Int16(0x1200).ax, 0x031C);
  memory_.Write8(bda::kSegment, bda::kShiftFlags, bda::kLeftShift);
  EXPECT_EQ(Int16(0x1200).ax, 0x0002);
}

TEST_F(KeyboardTest, KeysComeFromTheQueueBeforeStandardInputOneAtATime) {
  input_.Write("z");
  const uint16_t queued[] = {0x1E61, 0x3062};
  source_.QueueKeys(queued);
  // A check moves exactly one key into the buffer.
  EXPECT_EQ(Int16(0x1100).ax, 0x1E61);
  // The tail moved by one word, although two keys were queued and the pipe held a byte.
  EXPECT_EQ(memory_.Read16(bda::kSegment, bda::kKeyBufferTail), bda::kKeyBufferStart + 2);
  // A flush after each key loses nothing still queued.
  buffer_.Flush();
  EXPECT_EQ(Int16(0x1000).ax, 0x3062);
  buffer_.Flush();
  // The pipe's 'z' arrives only after both queued keys.
  EXPECT_EQ(Int16(0x1000).ax, 0x2C7A);
  EXPECT_EQ(hang_ups_, 0);
}

TEST_F(KeyboardTest, BufferedKeyIsTakenBeforeTheSource) {
  const uint16_t queued[] = {0x1E61};
  source_.QueueKeys(queued);
  Int16(0x0500, 0x011B);
  // Refill returns at once while the buffer holds a key, so the stored 011Bh comes before the
  // source's key.
  EXPECT_EQ(Int16(0x1000).ax, 0x011B);
  EXPECT_EQ(Int16(0x1000).ax, 0x1E61);
}

TEST_F(KeyboardTest, OpenInputWithoutBytesIsNotAHangUp) {
  Registers check = Int16(0x1100);
  EXPECT_TRUE(check.zero_flag());
  // An open pipe with no bytes gives no key, and only an ended source calls hang_up.
  EXPECT_EQ(hang_ups_, 0);
}

TEST_F(KeyboardTest, EndedInputHangsUp) {
  input_.Write("q");
  EndInput();
  EXPECT_EQ(Int16(0x0000).ax, 0x1071);  // bytes before the end are still typed
  EXPECT_EQ(hang_ups_, 0);
  Registers check = Int16(0x0100, 0);
  EXPECT_TRUE(check.zero_flag());
  EXPECT_EQ(hang_ups_, 1);
  EXPECT_EQ(Int16(0x0000).ax, 0x011B);
  EXPECT_EQ(Int16(0x1000).ax, 0x011B);
  // The check and both reads each asked the ended source, and each call ran hang_up: 1 + 2 = 3.
  EXPECT_EQ(hang_ups_, 3);
  // A key stored in the buffer is still read normally.
  Int16(0x0500, 0x1E61);
  // Refill finds the buffer not empty and never asks the source, so the count stays at 3.
  EXPECT_EQ(Int16(0x1000).ax, 0x1E61);
  EXPECT_EQ(hang_ups_, 3);
}

TEST_F(KeyboardTest, BasicReadSkipsDroppedCodesAndWaitsForTheNext) {
  const uint16_t queued[] = {0xA200, 0xA300, 0x1E61};
  source_.QueueKeys(queued);
  // Read pops A200h and A300h, finds BasicKey drops them, and refills from the queue until 1E61h
  // comes.
  EXPECT_EQ(Int16(0x0000).ax, 0x1E61);
}

TEST_F(KeyboardTest, NonsensePointersReadAsEmpty) {
  memory_.Write16(bda::kSegment, bda::kKeyBufferHead, 0x1234);
  // Offset 1234h is outside the ring, so Empty is true, and Push flushes both pointers before it
  // stores the key.
  EXPECT_TRUE(buffer_.Empty());
  EXPECT_TRUE(buffer_.Push(0x1E61));
  EXPECT_EQ(buffer_.Pop(), 0x1E61);
}

}  // namespace
}  // namespace machine
