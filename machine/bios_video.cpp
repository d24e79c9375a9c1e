// Interrupt 10h, video.
//
//   AH=00h  set mode AL; AL bit 7 keeps the screen, otherwise it is cleared to 0720h cells
//   AH=01h  cursor shape: CH start line, CL end line
//   AH=02h  cursor position DH row, DL column, page BH (only page 0 is shown)
//   AH=03h  read cursor of page BH: DH row, DL column, CX shape
//   AH=0Eh  teletype AL into page 0
//   AH=0Fh  current mode: AL mode, AH columns, BH page 0
//   AX=4F02h VESA set mode BX (bit 15 keeps the screen): AX=004Fh, or 014Fh and no change
//            for a mode the machine does not have
//   AX=4F03h VESA current mode in BX, AX=004Fh
//   other   registers unchanged
//
// Modes: 01h 40x25, 03h 80x25, 108h 80x60, 109h 132x25, 10Ah 132x43, 10Bh 132x50, 10Ch
// 132x60. A VESA mode keeps its low byte in the BIOS data area's mode byte (08h-0Ch, numbers
// no machine mode below 100h uses), so that byte stays the only record of the mode.

#include "machine/bios_video.h"

#include "machine/bios_data.h"

namespace machine {
namespace {

constexpr uint16_t kCursorShape = 0x0607;
constexpr uint16_t kVesaSupported = 0x004F;
constexpr uint16_t kVesaFailed = 0x014F;
constexpr uint16_t kTextMemoryCells = 0x4000;  // 32 KiB at B800:0000
constexpr uint8_t kPages = 8;

const VideoMode* FindMode(uint16_t number) {
  for (const VideoMode& mode : kVideoModes)
    if (mode.number == number) return &mode;
  return nullptr;
}

}  // namespace

bool VideoService::SetMode(uint16_t number, bool keep_screen) {
  const VideoMode* mode = FindMode(number);
  if (mode == nullptr) return false;
  memory_.Write8(bda::kSegment, bda::kVideoMode, static_cast<uint8_t>(mode->number & 0xFF));
  memory_.Write16(bda::kSegment, bda::kColumns, mode->columns);
  memory_.Write8(bda::kSegment, bda::kRowsMinusOne, static_cast<uint8_t>(mode->rows - 1));
  for (uint8_t page = 0; page < kPages; ++page)
    memory_.Write16(bda::kSegment, static_cast<uint16_t>(bda::kCursorPos + 2 * page), 0);
  memory_.Write8(bda::kSegment, bda::kCursorEndLine, kCursorShape & 0xFF);
  memory_.Write8(bda::kSegment, bda::kCursorStartLine, kCursorShape >> 8);
  if (!keep_screen)
    for (uint16_t cell = 0; cell < kTextMemoryCells; ++cell)
      memory_.Write16(kTextSegment, static_cast<uint16_t>(cell * 2), kBlankCell);
  return true;
}

uint16_t VideoService::CurrentMode() const {
  uint8_t low = memory_.Read8(bda::kSegment, bda::kVideoMode);
  return low >= 0x08 ? static_cast<uint16_t>(0x100 | low) : low;
}

void VideoService::Handle(Registers& regs) {
  if (regs.ax == 0x4F02) {
    uint16_t number = regs.bx & 0x7FFF;
    regs.ax = SetMode(number, (regs.bx & 0x8000) != 0) ? kVesaSupported : kVesaFailed;
    return;
  }
  if (regs.ax == 0x4F03) {
    regs.bx = CurrentMode();
    regs.ax = kVesaSupported;
    return;
  }
  switch (regs.ah()) {
    case 0x00:
      SetMode(regs.al() & 0x7F, (regs.al() & 0x80) != 0);
      break;
    case 0x01:
      memory_.Write8(bda::kSegment, bda::kCursorEndLine, regs.cl());
      memory_.Write8(bda::kSegment, bda::kCursorStartLine, regs.ch());
      break;
    case 0x02:
      if (regs.bh() < kPages)
        memory_.Write16(bda::kSegment, static_cast<uint16_t>(bda::kCursorPos + 2 * regs.bh()),
                        regs.dx);
      break;
    case 0x03:
      if (regs.bh() < kPages)
        regs.dx =
            memory_.Read16(bda::kSegment, static_cast<uint16_t>(bda::kCursorPos + 2 * regs.bh()));
      regs.cx = memory_.Read16(bda::kSegment, bda::kCursorEndLine);
      break;
    case 0x0E:
      console_.Draw(regs.al());
      break;
    case 0x0F:
      regs.set_al(memory_.Read8(bda::kSegment, bda::kVideoMode));
      regs.set_ah(static_cast<uint8_t>(memory_.Read16(bda::kSegment, bda::kColumns)));
      regs.set_bh(0);
      break;
    default:
      break;
  }
}

}  // namespace machine
