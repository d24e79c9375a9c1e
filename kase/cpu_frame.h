#pragma once
// What kase's interrupt handlers see of their caller: the saved registers, which a handler
// changes to give its results back, and the PC's memory, addressed as segment:offset.

#include <cstdint>

namespace kase {

struct FarAddress {
  uint16_t segment = 0;
  uint16_t offset = 0;
  friend bool operator==(const FarAddress&, const FarAddress&) = default;
};

inline constexpr uint16_t kZeroFlag = 0x0040;
inline constexpr uint16_t kCarryFlag = 0x0001;

struct CpuFrame {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, sp = 0;
  uint16_t ds = 0, es = 0, ss = 0, cs = 0, ip = 0;
  uint16_t flags = 0x0002;

  uint8_t ah() const { return ax >> 8; }
  uint8_t al() const { return ax & 0xFF; }
  void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  bool zero_flag() const { return flags & kZeroFlag; }
  void set_zero_flag() { flags |= kZeroFlag; }

  friend bool operator==(const CpuFrame&, const CpuFrame&) = default;
};

// The PC's memory as handlers reach it. Offsets wrap inside their 64 KiB segment, so nothing a
// caller hands over can reach outside the machine.
class PcMemory {
 public:
  virtual ~PcMemory() = default;
  virtual uint8_t Read8(uint16_t segment, uint16_t offset) const = 0;
  virtual void Write8(uint16_t segment, uint16_t offset, uint8_t value) = 0;
  uint16_t Read16(uint16_t segment, uint16_t offset) const {
    return static_cast<uint16_t>(Read8(segment, offset) |
                                 Read8(segment, static_cast<uint16_t>(offset + 1)) << 8);
  }
  void Write16(uint16_t segment, uint16_t offset, uint16_t value) {
    Write8(segment, offset, value & 0xFF);
    Write8(segment, static_cast<uint16_t>(offset + 1), value >> 8);
  }
};

}  // namespace kase
