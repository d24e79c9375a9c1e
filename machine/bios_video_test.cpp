/*
 * Tests interrupt 10h through a whole Machine whose standard output is a pipe, calling it through
 * Machine::Interrupt. Each test checks the registers, the BIOS data area fields and the cells at
 * B800h. ScreenIsBlank scans the 132x60 cells of the largest mode.
 */
#include "machine/bios_video.h"

#include <gtest/gtest.h>

#include "machine/bios_data.h"
#include "machine/machine.h"
#include "machine/testing/pipe.h"

namespace machine {
namespace {

class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = Machine::Create({.stdin_fd = -1, .stdout_fd = out_.write_end.get(), .ticks = {}});
    ASSERT_NE(machine_, nullptr);
  }
  Memory& memory() { return machine_->memory(); }
  Registers Int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Registers regs;
    regs.ax = ax;
    regs.bx = bx;
    regs.cx = cx;
    regs.dx = dx;
    machine_->Interrupt(0x10, regs);
    return regs;
  }
  uint8_t Bda8(uint16_t field) { return memory().Read8(bda::kSegment, field); }
  uint16_t Bda16(uint16_t field) { return memory().Read16(bda::kSegment, field); }
  bool ScreenIsBlank() {
    // 132 × 60 = 7920 cells fits well inside the 4000h cells that SetMode clears.
    for (uint16_t cell = 0; cell < 132 * 60; ++cell)
      if (memory().Read16(kTextSegment, static_cast<uint16_t>(cell * 2)) != kBlankCell)
        return false;
    return true;
  }

  testing::Pipe out_;
  std::unique_ptr<Machine> machine_;
};

TEST_F(VideoTest, MachineStartsInMode3WithABlankScreenAndHomeCursor) {
  EXPECT_EQ(Bda8(bda::kVideoMode), 0x03);
  EXPECT_EQ(Bda16(bda::kColumns), 80);
  EXPECT_EQ(Bda8(bda::kRowsMinusOne), 24);
  EXPECT_EQ(Bda16(bda::kCursorPos), 0);
  EXPECT_EQ(Bda8(bda::kCursorStartLine), 0x06);
  EXPECT_EQ(Bda8(bda::kCursorEndLine), 0x07);
  EXPECT_TRUE(ScreenIsBlank());
  EXPECT_EQ(machine_->GetVector(0x10), kVideoEntry);
}

TEST_F(VideoTest, SetModeFillsTheBiosDataAreaForEveryMode) {
  struct Case {
    uint16_t ax, bx;
    uint16_t ax_after;
    uint8_t mode_byte;
    uint16_t columns;
    uint8_t rows_minus_one;
    uint16_t current_vesa;
  };
  const Case cases[] = {
      {0x0001, 0, 0x0001, 0x01, 40, 24, 0x001},      {0x0003, 0, 0x0003, 0x03, 80, 24, 0x003},
      {0x4F02, 0x108, 0x004F, 0x08, 80, 59, 0x108},  {0x4F02, 0x109, 0x004F, 0x09, 132, 24, 0x109},
      {0x4F02, 0x10A, 0x004F, 0x0A, 132, 42, 0x10A}, {0x4F02, 0x10B, 0x004F, 0x0B, 132, 49, 0x10B},
      {0x4F02, 0x10C, 0x004F, 0x0C, 132, 59, 0x10C}, {0x4F02, 0x003, 0x004F, 0x03, 80, 24, 0x003},
  };
  for (const Case& c : cases) {
    // The cursor position, the cursor shape and cell 0 are changed before each mode set, so the
    // checks below show that SetMode put each of them back: cursor home, shape 0607h, screen
    // blank.
    Int10(0x0200, 0, 0, 0x0512);  // cursor away from home
    Int10(0x0100, 0, 0x0000);     // and another shape
    memory().Write16(kTextSegment, 0, 0x1F41);
    Registers out = Int10(c.ax, c.bx);
    // Function 00h leaves AX as it was passed, so 0001h stays 0001h, while 4F02h replaces AX with
    // 004Fh.
    EXPECT_EQ(out.ax, c.ax_after) << std::hex << c.bx;
    EXPECT_EQ(Bda8(bda::kVideoMode), c.mode_byte);
    EXPECT_EQ(Bda16(bda::kColumns), c.columns);
    EXPECT_EQ(Bda8(bda::kRowsMinusOne), c.rows_minus_one);
    EXPECT_EQ(Bda16(bda::kCursorPos), 0);
    EXPECT_EQ(Bda16(bda::kCursorEndLine), 0x0607);
    EXPECT_TRUE(ScreenIsBlank());
    // CurrentMode turns mode bytes 08h to 0Ch back into 108h to 10Ch. The last case sets BIOS mode
    // 03h through 4F02h and gets 003h back.
    EXPECT_EQ(Int10(0x4F03).bx, c.current_vesa);
    Registers mode = Int10(0x0F00);
    EXPECT_EQ(mode.al(), c.mode_byte);
    // AH is the low byte of the columns word; 132 fits in a byte.
    EXPECT_EQ(mode.ah(), c.columns);
    EXPECT_EQ(mode.bh(), 0);
  }
}

TEST_F(VideoTest, KeepScreenBitsLeaveTextMemoryAlone) {
  memory().Write16(kTextSegment, 0, 0x1F41);
  // AL = 81h: bit 7 keeps the screen, and the low bits pick mode 01h, 40 columns.
  Int10(0x0081);
  EXPECT_EQ(Bda16(bda::kColumns), 40);
  EXPECT_EQ(memory().Read16(kTextSegment, 0), 0x1F41);
  // BX = 810Ah: bit 15 keeps the screen, and mode 10Ah has 43 rows, so rows-minus-one is 42.
  Registers out = Int10(0x4F02, 0x810A);
  EXPECT_EQ(out.ax, 0x004F);
  EXPECT_EQ(Bda8(bda::kRowsMinusOne), 42);
  EXPECT_EQ(memory().Read16(kTextSegment, 0), 0x1F41);
  EXPECT_EQ(Int10(0x4F03).bx, 0x10A);
}

TEST_F(VideoTest, UnknownModeChangesNothing) {
  Int10(0x0200, 0, 0, 0x0304);
  memory().Write16(kTextSegment, 0, 0x1F41);
  // 101h is not in kVideoModes, so SetMode returns false before it writes anything.
  EXPECT_EQ(Int10(0x4F02, 0x101).ax, 0x014F);  // a graphics mode
  EXPECT_EQ(Int10(0x4F02, 0x10D).ax, 0x014F);
  // Function 00h gives no result, so the unknown mode 13h is dropped without a sign.
  Int10(0x0013);
  EXPECT_EQ(Bda8(bda::kVideoMode), 0x03);
  EXPECT_EQ(Bda16(bda::kCursorPos), 0x0304);
  EXPECT_EQ(memory().Read16(kTextSegment, 0), 0x1F41);
  EXPECT_EQ(Int10(0x4F03).bx, 0x003);
}

TEST_F(VideoTest, CursorShapeAndPosition) {
  Int10(0x0100, 0, 0x2000);  // hidden cursor shape
  Int10(0x0200, 0, 0, 0x1040);
  Registers out = Int10(0x0300);
  // Function 01h stores CL as the end line and CH as the start line, and function 03h reads both
  // back as one word into CX.
  EXPECT_EQ(out.cx, 0x2000);
  EXPECT_EQ(out.dx, 0x1040);
  // DX = 1040h is row 10h, column 40h. The data area keeps the column at 50h and the row at 51h.
  EXPECT_EQ(Bda8(bda::kCursorPos), 0x40);
  EXPECT_EQ(Bda8(bda::kCursorPos + 1), 0x10);
  // Page 1 keeps its own position; page 0 is untouched.
  Int10(0x0200, 0x0100, 0, 0x0102);
  // BH = 1 selects the cursor word at 52h.
  EXPECT_EQ(Int10(0x0300, 0x0100).dx, 0x0102);
  EXPECT_EQ(Int10(0x0300).dx, 0x1040);
}

TEST_F(VideoTest, TeletypeDrawsButDoesNotWriteStdout) {
  Int10(0x0E41);
  Int10(0x0E42);
  EXPECT_EQ(memory().Read8(kTextSegment, 0), 'A');
  EXPECT_EQ(memory().Read8(kTextSegment, 2), 'B');
  EXPECT_EQ(Bda8(bda::kCursorPos), 2);
  // Console::Draw only runs the teletype over text memory, so nothing reaches the pipe.
  EXPECT_EQ(out_.ReadAvailable(), "");
}

TEST_F(VideoTest, UnlistedFunctionLeavesRegistersUnchanged) {
  Registers regs;
  regs.ax = 0x1200;
  regs.bx = 0x0010;
  const Registers before = regs;
  machine_->Interrupt(0x10, regs);
  // AH = 12h falls to the default case, so every register must compare equal.
  EXPECT_EQ(regs, before);
}

}  // namespace
}  // namespace machine
