#include "kase/keyboard/auto_save.h"

namespace kase {

namespace {

// The time from `then` to `now` as the 32-bit clock sees it: negative after midnight wrapped.
int32_t TicksSince(uint32_t now, uint32_t then) {
  return static_cast<int32_t>(now - then);
}

}  // namespace

void TryAutoSave(SharedState& state, AutoSaveCalls& calls) {
  uint32_t now = calls.ReadTicks();
  if (TicksSince(now, state.last_key_ticks) <= state.idle_time) return;
  if (TicksSince(now, state.last_save_ticks) <= state.auto_save_period) return;
  if (ShiftKeysHeld(calls.KeyboardFlags())) return;
  state.last_save_ticks = now;
  calls.StoreKey(kF2);
}

}  // namespace kase
