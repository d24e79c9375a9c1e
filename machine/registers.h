#pragma once
// The register file of the stand-in PC as one interrupt call sees it: the caller's saved
// registers, which a handler reads and changes to give its results back.

#include <cstdint>

namespace machine {

enum Flag : uint16_t {
  kCarryFlag = 0x0001,
  kZeroFlag = 0x0040,
  kInterruptFlag = 0x0200,
};

struct FarPtr {
  uint16_t segment = 0;
  uint16_t offset = 0;
  friend bool operator==(const FarPtr&, const FarPtr&) = default;
};

struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, sp = 0;
  uint16_t ds = 0, es = 0, ss = 0, cs = 0, ip = 0;
  uint16_t flags = 0x0002;  // bit 1 is always set on x86

  uint8_t ah() const { return ax >> 8; }
  uint8_t al() const { return ax & 0xFF; }
  uint8_t bh() const { return bx >> 8; }
  uint8_t bl() const { return bx & 0xFF; }
  uint8_t ch() const { return cx >> 8; }
  uint8_t cl() const { return cx & 0xFF; }
  uint8_t dh() const { return dx >> 8; }
  uint8_t dl() const { return dx & 0xFF; }
  void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  void set_bh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
  void set_bl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00) | v); }
  void set_ch(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | (v << 8)); }
  void set_cl(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00) | v); }
  void set_dh(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FF) | (v << 8)); }
  void set_dl(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00) | v); }

  bool zero_flag() const { return flags & kZeroFlag; }
  bool carry_flag() const { return flags & kCarryFlag; }
  void set_flag(Flag f, bool on) { flags = static_cast<uint16_t>(on ? (flags | f) : (flags & ~f)); }
  void set_zero_flag(bool on) { set_flag(kZeroFlag, on); }
  void set_carry_flag(bool on) { set_flag(kCarryFlag, on); }

  friend bool operator==(const Registers&, const Registers&) = default;
};

}  // namespace machine
