#pragma once
// kase's interrupt handlers sit at fixed offsets of its code segment, so every copy of the
// program has them at the same offsets: that is how a second copy recognises the first.

#include <cstdint>

#include "kase/pc_services.h"

namespace kase {

inline constexpr uint16_t kKeyboardHookOffset = 0x4B16;
inline constexpr uint16_t kRecaseLineOffset = 0x4B65;
inline constexpr uint16_t kSetWatchRefOffset = 0x4B66;
inline constexpr uint16_t kSetMarkValueOffset = 0x4B68;
inline constexpr uint16_t kVideoHookOffset = 0x4B10;

// The IDE's services kase provides; it also hooks kVideoInterrupt and kKeyboardInterrupt.
inline constexpr uint8_t kRecaseLineInterrupt = 0x65;
inline constexpr uint8_t kSetWatchRefInterrupt = 0x66;
inline constexpr uint8_t kSetMarkValueInterrupt = 0x68;

}  // namespace kase
