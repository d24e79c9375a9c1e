#pragma once
// Auto-save: when the user has been idle long enough, the IDE's save key F2 is stored in the
// keyboard buffer as if the user had pressed it.

#include <cstdint>

#include "kase/keyboard/keyboard_hook.h"
#include "kase/shared_state.h"

namespace kase {

class AutoSaveCalls {
 public:
  virtual ~AutoSaveCalls() = default;
  virtual uint32_t ReadTicks() = 0;
  // The BIOS keyboard flags byte.
  virtual uint8_t KeyboardFlags() = 0;
  // Stores a key in the keyboard buffer through the keyboard service; the result is not used.
  virtual void StoreKey(KeyCode key) = 0;
};

// True when a Shift, Ctrl or Alt key is held: the low four bits of the keyboard flags.
constexpr bool ShiftKeysHeld(uint8_t keyboard_flags) {
  return (keyboard_flags & 0x0F) != 0;
}

void TryAutoSave(SharedState& state, AutoSaveCalls& calls);

}  // namespace kase
