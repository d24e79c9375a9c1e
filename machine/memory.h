#pragma once
// The stand-in PC's memory: 1 MiB + 64 KiB addressed as segment:offset, real-mode style.
// Offsets are 16-bit and every multi-byte access wraps inside its 64 KiB segment, so no access
// can leave the 0x110000 bytes whatever a guest hands over.

#include <cstddef>
#include <cstdint>
#include <span>

namespace machine {

inline constexpr std::size_t kMemorySize = 0x110000;

class Memory {
 public:
  // `bytes` must hold kMemorySize bytes; the memory does not own them.
  explicit Memory(std::span<uint8_t> bytes) : bytes_(bytes) {}

  static uint32_t Linear(uint16_t segment, uint16_t offset) {
    return uint32_t{segment} * 16 + offset;
  }

  uint8_t Read8(uint16_t segment, uint16_t offset) const { return bytes_[Linear(segment, offset)]; }
  void Write8(uint16_t segment, uint16_t offset, uint8_t value) {
    bytes_[Linear(segment, offset)] = value;
  }
  uint16_t Read16(uint16_t segment, uint16_t offset) const {
    return static_cast<uint16_t>(Read8(segment, offset) |
                                 Read8(segment, static_cast<uint16_t>(offset + 1)) << 8);
  }
  void Write16(uint16_t segment, uint16_t offset, uint16_t value) {
    Write8(segment, offset, value & 0xFF);
    Write8(segment, static_cast<uint16_t>(offset + 1), value >> 8);
  }
  uint32_t Read32(uint16_t segment, uint16_t offset) const {
    return Read16(segment, offset) | uint32_t{Read16(segment, static_cast<uint16_t>(offset + 2))}
                                         << 16;
  }
  void Write32(uint16_t segment, uint16_t offset, uint32_t value) {
    Write16(segment, offset, value & 0xFFFF);
    Write16(segment, static_cast<uint16_t>(offset + 2), value >> 16);
  }
  // Byte runs wrap inside the segment like single accesses do.
  void ReadBytes(uint16_t segment, uint16_t offset, std::span<uint8_t> out) const {
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = Read8(segment, static_cast<uint16_t>(offset + i));
  }
  void WriteBytes(uint16_t segment, uint16_t offset, std::span<const uint8_t> in) {
    for (std::size_t i = 0; i < in.size(); ++i)
      Write8(segment, static_cast<uint16_t>(offset + i), in[i]);
  }

  std::span<uint8_t> bytes() const { return bytes_; }

 private:
  std::span<uint8_t> bytes_;
};

}  // namespace machine
