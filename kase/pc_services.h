#pragma once
// What kase's handlers and launcher need of the PC they run on: interrupts through the vector
// table, calls of saved handlers, the vectors themselves and the memory.

#include <cstdint>

#include "kase/cpu_frame.h"

namespace kase {

class PcServices {
 public:
  virtual ~PcServices() = default;
  // Runs interrupt `number` through the vector table with `regs`, which come back as the
  // interrupt returns them. Nested calls from inside a handler are allowed.
  virtual void Interrupt(uint8_t number, CpuFrame& regs) = 0;
  // Calls the handler at `handler` as an interrupt: what a hook does with the one it replaced.
  virtual void CallHandler(FarAddress handler, CpuFrame& regs) = 0;
  virtual FarAddress GetVector(uint8_t number) = 0;
  virtual void SetVector(uint8_t number, FarAddress handler) = 0;
  virtual PcMemory& memory() = 0;
};

// The PC's own services.
inline constexpr uint8_t kVideoInterrupt = 0x10;
inline constexpr uint8_t kKeyboardInterrupt = 0x16;
inline constexpr uint8_t kClockInterrupt = 0x1A;
inline constexpr uint8_t kDosInterrupt = 0x21;
inline constexpr uint8_t kMouseInterrupt = 0x33;

// Fields of the BIOS data area at segment 40h.
namespace bios {
inline constexpr uint16_t kDataSegment = 0x0040;
inline constexpr uint16_t kKeyboardFlags = 0x17;
inline constexpr uint16_t kVideoMode = 0x49;
inline constexpr uint16_t kColumns = 0x4A;
inline constexpr uint16_t kCursorColumn = 0x50;
inline constexpr uint16_t kCursorRow = 0x51;
inline constexpr uint16_t kRowsMinusOne = 0x84;
inline constexpr uint16_t kTextSegment = 0xB800;
}  // namespace bios

}  // namespace kase
