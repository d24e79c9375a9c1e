#pragma once
// Key codes as the keyboard BIOS's extended read reports them: scan code in the high byte,
// character code in the low byte.

#include <cstdint>

namespace ide::keys {

inline constexpr uint16_t kLeft = 0x4B00;
inline constexpr uint16_t kRight = 0x4D00;
inline constexpr uint16_t kUp = 0x4800;
inline constexpr uint16_t kDown = 0x5000;
inline constexpr uint16_t kHome = 0x4700;
inline constexpr uint16_t kEnd = 0x4F00;
inline constexpr uint16_t kPageUp = 0x4900;
inline constexpr uint16_t kPageDown = 0x5100;
inline constexpr uint16_t kCtrlPageUp = 0x8400;
inline constexpr uint16_t kCtrlPageDown = 0x7600;
inline constexpr uint16_t kCtrlLeft = 0x7300;
inline constexpr uint16_t kCtrlRight = 0x7400;
inline constexpr uint16_t kInsert = 0x5200;
inline constexpr uint16_t kDelete = 0x5300;
inline constexpr uint16_t kBackspace = 0x0E08;
inline constexpr uint16_t kEnter = 0x1C0D;
inline constexpr uint16_t kTab = 0x0F09;
inline constexpr uint16_t kEsc = 0x011B;
inline constexpr uint16_t kCtrlY = 0x1519;
inline constexpr uint16_t kF2 = 0x3C00;
inline constexpr uint16_t kAltX = 0x2D00;

// The separate cursor block comes with character code E0h; the editor treats those codes like
// their 00h forms. Only these scan codes are mapped, since E0h is also a letter of code page 866.
inline constexpr uint16_t FromGreyKey(uint16_t key) {
  uint8_t scan = key >> 8;
  bool grey =
      (key & 0xFF) == 0xE0 && ((scan >= 0x47 && scan <= 0x53) || (scan >= 0x73 && scan <= 0x77) ||
                               scan == 0x84 || (scan >= 0x8D && scan <= 0x93));
  return grey ? static_cast<uint16_t>(key & 0xFF00) : key;
}

}  // namespace ide::keys
