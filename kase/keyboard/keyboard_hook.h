#pragma once
// The hook on the BIOS keyboard service: it hands every call on to the service it replaced,
// watches the answers, classifies the keys read, opens the word popup on Alt+Ins / Alt+Del and
// runs the auto-save test while the IDE waits for a key.

#include <cstdint>

#include "kase/cpu_frame.h"
#include "kase/pc_calls.h"
#include "kase/shared_state.h"

namespace kase {

inline constexpr KeyCode kAltIns = 0xA200;
inline constexpr KeyCode kAltDel = 0xA300;
inline constexpr KeyCode kF2 = 0x3C00;

KeyClass ClassifyKey(KeyCode key);
// Reading one of these leaves EditorActive as it is.
bool IsNavigationKey(KeyCode key);
// Reading one of these stops auto-save until another key is read.
bool IsRunKey(KeyCode key);

// What the hook calls.
class KeyboardHookCalls {
 public:
  virtual ~KeyboardHookCalls() = default;
  // The keyboard service the hook replaced, called as an interrupt with `request`, which comes
  // back holding its results.
  virtual void CallPrevious(CpuFrame& request) = 0;
  // The clock's tick count.
  virtual uint32_t ReadTicks() = 0;
  // Opens the word popup for state.popup_kind; returns when it has closed.
  virtual void RunWordPopup() = 0;
  virtual void TryAutoSave() = 0;
};

// One call of interrupt 16h. Only AX and the flags of the previous service reach `caller`.
void WatchKeyboardCall(CpuFrame& caller, SharedState& state, KeyboardHookCalls& calls);

}  // namespace kase
