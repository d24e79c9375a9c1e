// Interrupt 16h, keyboard.
//
//   AH=00h  read: AX key, waits for the keyboard source when the buffer is empty
//   AH=01h  check: ZF set when nothing waits, else ZF clear and AX the key (left queued)
//   AH=02h  AL shift flags (0040:0017)
//   AH=05h  store CX: AL=00h stored, AL=01h buffer full
//   AH=10h  extended read
//   AH=11h  extended check
//   AH=12h  extended shift flags: AL as 02h, AH bit 0 Ctrl, bit 1 Alt (as left-hand keys)
//   other   registers unchanged
//
// The basic functions 00h and 01h drop codes whose scan code is above 84h (as Alt+Ins A200h,
// Alt+Del A300h, F11, F12) and report character E0h as 00h; the extended ones give every code
// as stored. When no key will ever come (KEYS empty, standard input ended), a read returns Esc
// 011Bh, a check says nothing waits, and the guest is hung up.

#include "machine/bios_keyboard.h"

#include "machine/bios_data.h"
#include "machine/key_decoder.h"

namespace machine {
namespace {

constexpr uint16_t kRingBytes = bda::kKeyBufferEnd - bda::kKeyBufferStart;

bool ValidPointer(uint16_t p) {
  return p >= bda::kKeyBufferStart && p < bda::kKeyBufferEnd && (p - bda::kKeyBufferStart) % 2 == 0;
}

uint16_t NextPointer(uint16_t p) {
  return static_cast<uint16_t>(bda::kKeyBufferStart + (p - bda::kKeyBufferStart + 2) % kRingBytes);
}

}  // namespace

uint16_t KeyboardBuffer::Head() const {
  return memory_.Read16(bda::kSegment, bda::kKeyBufferHead);
}
uint16_t KeyboardBuffer::Tail() const {
  return memory_.Read16(bda::kSegment, bda::kKeyBufferTail);
}

bool KeyboardBuffer::Empty() const {
  return !ValidPointer(Head()) || !ValidPointer(Tail()) || Head() == Tail();
}

bool KeyboardBuffer::Full() const {
  return !Empty() && NextPointer(Tail()) == Head();
}

bool KeyboardBuffer::Push(uint16_t key) {
  if (!ValidPointer(Head()) || !ValidPointer(Tail())) Flush();
  if (Full()) return false;
  memory_.Write16(bda::kSegment, Tail(), key);
  memory_.Write16(bda::kSegment, bda::kKeyBufferTail, NextPointer(Tail()));
  return true;
}

std::optional<uint16_t> KeyboardBuffer::Peek() const {
  if (Empty()) return std::nullopt;
  return memory_.Read16(bda::kSegment, Head());
}

std::optional<uint16_t> KeyboardBuffer::Pop() {
  std::optional<uint16_t> key = Peek();
  if (key) memory_.Write16(bda::kSegment, bda::kKeyBufferHead, NextPointer(Head()));
  return key;
}

void KeyboardBuffer::Flush() {
  memory_.Write16(bda::kSegment, bda::kKeyBufferHead, bda::kKeyBufferStart);
  memory_.Write16(bda::kSegment, bda::kKeyBufferTail, bda::kKeyBufferStart);
}

std::optional<uint16_t> BasicKey(uint16_t stored) {
  if ((stored >> 8) > 0x84) return std::nullopt;
  if ((stored & 0xFF) == 0xE0) return static_cast<uint16_t>(stored & 0xFF00);
  return stored;
}

bool KeyboardService::Refill(bool wait) {
  if (!buffer_.Empty()) return true;
  KeyboardSource::Next next = source_.TakeKey(wait);
  switch (next.outcome) {
    case KeyboardSource::Outcome::kKey:
      buffer_.Push(next.key);
      return true;
    case KeyboardSource::Outcome::kEnded:
      if (hang_up_) hang_up_();
      return false;
    case KeyboardSource::Outcome::kNothing:
    case KeyboardSource::Outcome::kInterrupted:
      return false;
  }
  return false;
}

uint16_t KeyboardService::Read(bool extended) {
  for (;;) {
    if (!Refill(/*wait=*/true)) return kEscKey;
    uint16_t stored = *buffer_.Pop();
    if (extended) return stored;
    if (std::optional<uint16_t> key = BasicKey(stored)) return *key;
  }
}

std::optional<uint16_t> KeyboardService::Check(bool extended) {
  for (;;) {
    if (!Refill(/*wait=*/false)) return std::nullopt;
    uint16_t stored = *buffer_.Peek();
    if (extended) return stored;
    if (std::optional<uint16_t> key = BasicKey(stored)) return key;
    buffer_.Pop();  // a code the basic functions do not know is dropped
  }
}

void KeyboardService::Handle(Registers& regs) {
  const uint8_t shift_flags = memory_.Read8(bda::kSegment, bda::kShiftFlags);
  switch (regs.ah()) {
    case 0x00:
    case 0x10:
      regs.ax = Read(regs.ah() == 0x10);
      break;
    case 0x01:
    case 0x11: {
      std::optional<uint16_t> key = Check(regs.ah() == 0x11);
      regs.set_zero_flag(!key);
      if (key) regs.ax = *key;
      break;
    }
    case 0x02:
      regs.set_al(shift_flags);
      break;
    case 0x05:
      regs.set_al(buffer_.Push(regs.cx) ? 0 : 1);
      break;
    case 0x12: {
      uint8_t extended = 0;
      if (shift_flags & bda::kCtrl) extended |= 0x01;
      if (shift_flags & bda::kAlt) extended |= 0x02;
      regs.set_al(shift_flags);
      regs.set_ah(extended);
      break;
    }
    default:
      break;
  }
}

}  // namespace machine
