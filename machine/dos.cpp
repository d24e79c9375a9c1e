// Interrupt 21h, DOS for guests.
//
//   AH=02h  write DL to the console; AL=DL
//   AH=09h  write the '$'-terminated string at DS:DX to the console; AL=24h
//   AH=0Ch  flush the BIOS keyboard buffer (AL names no further function here)
//   AH=25h  set vector AL to DS:DX
//   AH=30h  version: AL=05h, AH=00h, BX=CX=0
//   AH=35h  get vector AL into ES:BX
//   AH=40h  write CX bytes at DS:DX to handle BX: handles 1 and 2 are the console, AX=CX,
//           CF clear; any other handle CF set, AX=6 (invalid handle)
//   AH=48h  allocate BX paragraphs: AX segment, CF clear; or CF set, AX=8, BX largest free
//   AH=49h  free the block at ES: CF clear; or CF set, AX=9 (invalid block)
//   other   CF set, AX=1 (invalid function)

#include "machine/dos.h"

#include <algorithm>
#include <string>

#include "machine/bios_data.h"
#include "machine/bios_keyboard.h"

namespace machine {
namespace {

constexpr uint16_t kInvalidFunction = 1;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kNotEnoughMemory = 8;
constexpr uint16_t kInvalidBlock = 9;

void Fail(Registers& regs, uint16_t error) {
  regs.ax = error;
  regs.set_carry_flag(true);
}

}  // namespace

GuestMemory::Allocation GuestMemory::Allocate(uint16_t paragraphs) {
  // A zero-paragraph request still gets its own segment, so every block has one owner.
  const uint32_t size = paragraphs == 0 ? 1 : paragraphs;
  uint32_t start = kFirstSegment;
  uint32_t largest = 0;
  for (const auto& [segment, length] : blocks_) {
    const uint32_t gap = segment - start;
    if (gap >= size) {
      blocks_[static_cast<uint16_t>(start)] = size;
      return {true, static_cast<uint16_t>(start)};
    }
    largest = std::max(largest, gap);
    start = segment + length;
  }
  const uint32_t gap = kEndSegment - start;
  if (gap >= size) {
    blocks_[static_cast<uint16_t>(start)] = size;
    return {true, static_cast<uint16_t>(start)};
  }
  return {false, static_cast<uint16_t>(std::max(largest, gap))};
}

bool GuestMemory::Free(uint16_t segment) {
  return blocks_.erase(segment) == 1;
}

void DosService::Handle(Registers& regs) {
  switch (regs.ah()) {
    case 0x02:
      console_.Write(std::string(1, static_cast<char>(regs.dl())));
      regs.set_al(regs.dl());
      break;
    case 0x09: {
      std::string text;
      for (uint32_t i = 0; i < 0x10000; ++i) {
        uint8_t c = memory_.Read8(regs.ds, static_cast<uint16_t>(regs.dx + i));
        if (c == '$') break;
        text.push_back(static_cast<char>(c));
      }
      console_.Write(text);
      regs.set_al('$');
      break;
    }
    case 0x0C:
      KeyboardBuffer(memory_).Flush();
      break;
    case 0x25:
      vectors_.SetVector(regs.al(), FarPtr{regs.ds, regs.dx});
      break;
    case 0x30:
      regs.ax = 0x0005;
      regs.bx = 0;
      regs.cx = 0;
      break;
    case 0x35: {
      FarPtr vector = vectors_.GetVector(regs.al());
      regs.es = vector.segment;
      regs.bx = vector.offset;
      break;
    }
    case 0x40: {
      if (regs.bx != 1 && regs.bx != 2) {
        Fail(regs, kInvalidHandle);
        break;
      }
      std::string text(regs.cx, '\0');
      memory_.ReadBytes(regs.ds, regs.dx,
                        std::span(reinterpret_cast<uint8_t*>(text.data()), text.size()));
      console_.Write(text);
      regs.ax = regs.cx;
      regs.set_carry_flag(false);
      break;
    }
    case 0x48: {
      GuestMemory::Allocation a = guest_memory_.Allocate(regs.bx);
      if (a.ok) {
        regs.ax = a.segment_or_largest;
        regs.set_carry_flag(false);
      } else {
        regs.bx = a.segment_or_largest;
        Fail(regs, kNotEnoughMemory);
      }
      break;
    }
    case 0x49:
      if (guest_memory_.Free(regs.es))
        regs.set_carry_flag(false);
      else
        Fail(regs, kInvalidBlock);
      break;
    default:
      Fail(regs, kInvalidFunction);
  }
}

}  // namespace machine
