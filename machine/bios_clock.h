#pragma once
// Interrupt 1Ah, the time-of-day clock, and the CLOCK operations that freeze, run, set and
// advance it. The count and the midnight flag live in the BIOS data area (0040:006C dword,
// 0040:0070 byte) and are brought up to date whenever the clock is asked.

#include <cstdint>
#include <functional>

#include "machine/memory.h"
#include "machine/protocol.h"
#include "machine/registers.h"

namespace machine {

// Ticks in a day at 1193180/65536 ticks a second; the count wraps to 0 here.
inline constexpr uint32_t kTicksPerDay = 0x1800B0;

// A steadily rising tick number (any origin): the clock advances by its differences.
using TickSource = std::function<int64_t()>;

// Ticks since local midnight now, then rising with the monotonic clock (so a change of the
// wall clock does not move the count).
TickSource RealTickSource();
// Ticks for a time of day given in nanoseconds since midnight.
int64_t TicksFromNanoseconds(int64_t nanoseconds);

class ClockService {
 public:
  // The count starts at the source's first reading (wrapped into the day).
  ClockService(Memory& memory, TickSource source);

  void Handle(Registers& regs);

  // A CLOCK operation; returns the count after it.
  uint32_t Operate(ClockOp op, uint32_t value);

  // Brings the count in the BIOS data area up to now.
  void Sync();
  uint32_t Count() const;
  bool frozen() const { return frozen_; }

 private:
  // Adds ticks; passing the end of the day wraps and sets the midnight flag.
  void Advance(uint64_t ticks);

  Memory& memory_;
  TickSource source_;
  int64_t last_ticks_;
  bool frozen_ = false;
};

}  // namespace machine
