#pragma once
// Interrupt 21h, the few DOS functions a guest needs, and the guest memory they hand out.

#include <cstdint>
#include <map>

#include "machine/console.h"
#include "machine/memory.h"
#include "machine/registers.h"
#include "machine/vectors.h"

namespace machine {

// Conventional memory for guests, segments 1000h-9FFFh, handed out in paragraphs. The blocks
// are kept here, not as memory control blocks in the machine's memory.
class GuestMemory {
 public:
  static constexpr uint16_t kFirstSegment = 0x1000;
  static constexpr uint16_t kEndSegment = 0xA000;

  // First fit. Returns the block's segment, or nullopt and the largest free block.
  struct Allocation {
    bool ok;
    uint16_t segment_or_largest;
  };
  Allocation Allocate(uint16_t paragraphs);
  bool Free(uint16_t segment);
  void FreeAll() { blocks_.clear(); }
  std::size_t blocks() const { return blocks_.size(); }

 private:
  std::map<uint16_t, uint32_t> blocks_;  // segment -> paragraphs
};

class DosService {
 public:
  DosService(Memory& memory, InterruptTable& vectors, Console& console)
      : memory_(memory), vectors_(vectors), console_(console) {}

  void Handle(Registers& regs);
  GuestMemory& guest_memory() { return guest_memory_; }

 private:
  Memory& memory_;
  InterruptTable& vectors_;
  Console& console_;
  GuestMemory guest_memory_;
};

}  // namespace machine
