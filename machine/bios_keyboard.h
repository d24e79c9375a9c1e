#pragma once
// Interrupt 16h, the BIOS keyboard, with its buffer in the BIOS data area.

#include <cstdint>
#include <functional>
#include <optional>

#include "machine/keyboard_source.h"
#include "machine/memory.h"
#include "machine/registers.h"

namespace machine {

// The 16-word ring at 0040:001E, head and tail at 0040:001A and 001C. One word always stays
// free, so 15 keys fit. Head or tail values that are not word offsets inside the ring (a
// program wrote nonsense there) read as an empty buffer.
class KeyboardBuffer {
 public:
  static constexpr int kCapacity = 15;

  explicit KeyboardBuffer(Memory& memory) : memory_(memory) {}

  bool Empty() const;
  bool Full() const;
  // False when full.
  bool Push(uint16_t key);
  std::optional<uint16_t> Peek() const;
  std::optional<uint16_t> Pop();
  void Flush();

 private:
  uint16_t Head() const;
  uint16_t Tail() const;

  Memory& memory_;
};

class KeyboardService {
 public:
  // `hang_up` is called when a key is asked for that will never come (the source has ended).
  KeyboardService(Memory& memory, KeyboardSource& source, std::function<void()> hang_up)
      : memory_(memory), buffer_(memory), source_(source), hang_up_(std::move(hang_up)) {}

  void Handle(Registers& regs);

 private:
  // The key a read returns; Esc when none will come.
  uint16_t Read(bool extended);
  // The key waiting, left in the buffer; nullopt when nothing waits.
  std::optional<uint16_t> Check(bool extended);
  // Moves one key from the source into an empty buffer; false when none came.
  bool Refill(bool wait);

  Memory& memory_;
  KeyboardBuffer buffer_;
  KeyboardSource& source_;
  std::function<void()> hang_up_;
};

// What the basic functions 00h and 01h make of a stored code: nullopt for a code they drop
// (scan code above 84h), character E0h reported as 00h.
std::optional<uint16_t> BasicKey(uint16_t stored);

}  // namespace machine
