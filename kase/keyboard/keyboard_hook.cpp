#include "kase/keyboard/keyboard_hook.h"

#include <algorithm>
#include <array>

namespace kase {

namespace {

// Service codes of interrupt 16h that the hook tells apart.
constexpr uint8_t kBasicRead = 0x00;
constexpr uint8_t kBasicCheck = 0x01;
constexpr uint8_t kExtendedRead = 0x10;
constexpr uint8_t kExtendedCheck = 0x11;

struct KeyClassRow {
  KeyCode key;
  uint8_t key_class;
};

// First match wins: these keys take their class whatever their character code says.
constexpr std::array<KeyClassRow, 13> kListedKeys = {{
    {0x0800, 4},
    {0x1C0D, 3},  // Enter
    {0x1C0A, 3},  // Ctrl+Enter
    {0x0500, 3},
    {0x0600, 3},
    {0x0E08, 3},  // Backspace
    {0x5300, 3},  // Del
    {0x53E0, 3},  // the separate Del key, extended read
    {0x0EF7, 3},
    {0x3920, 2},  // Space
    {0x1414, 2},  // Ctrl+T
    {0x0300, 2},  // Ctrl+2
    {0x071E, 2},  // Ctrl+6
}};

constexpr std::array<KeyCode, 11> kNavigationKeys = {
    0x4700,  // Home
    0x4F00,  // End
    0x4900,  // PgUp
    0x5100,  // PgDn
    0x5200,  // Ins
    0x4B00,  // Left
    0x4D00,  // Right
    0x4800,  // Up
    0x5000,  // Down
    0x7300,  // Ctrl+Left
    0x7400,  // Ctrl+Right
};

constexpr std::array<KeyCode, 7> kRunKeys = {
    0x3E00,  // F4
    0x4100,  // F7
    0x4200,  // F8
    0x4300,  // F9
    0x5C00,  // Shift+F9
    0x6600,  // Ctrl+F9
    0x7000,  // Alt+F9
};

template <std::size_t N>
bool Contains(const std::array<KeyCode, N>& table, KeyCode key) {
  return std::find(table.begin(), table.end(), key) != table.end();
}

}  // namespace

uint8_t ClassifyKey(KeyCode key) {
  for (const KeyClassRow& row : kListedKeys)
    if (row.key == key) return row.key_class;
  uint8_t character = key & 0xFF;
  // Function, cursor and control keys, the quote, and the extended read's cursor block.
  if (character <= 0x1F || character == 0x27 || character == 0xE0) return 0;
  return 1;
}

bool IsNavigationKey(KeyCode key) {
  return Contains(kNavigationKeys, key);
}
bool IsRunKey(KeyCode key) {
  return Contains(kRunKeys, key);
}

void WatchKeyboardCall(CpuFrame& caller, SharedState& state, KeyboardHookCalls& calls) {
  CpuFrame request = caller;
  // A basic check is handed on as an extended one, so it sees Alt+Ins and Alt+Del too.
  if (request.ah() == kBasicCheck) request.set_ah(kExtendedCheck);
  uint8_t code = request.ah();

  calls.CallPrevious(request);
  caller.ax = request.ax;
  caller.flags = request.flags;
  KeyCode key = request.ax;

  if (code == kExtendedCheck) {
    if (!request.zero_flag()) {
      if (key == kAltIns) state.popup_kind = 1;
      if (key == kAltDel) state.popup_kind = 2;
      if (state.popup_kind != 0) {
        calls.RunWordPopup();
        state.popup_kind = 0;
        caller.set_zero_flag();  // the IDE sees no key waiting
      }
    } else if (state.editor_active != 0 && state.auto_save_on != 0 && state.run_key_last == 0) {
      calls.TryAutoSave();
    }
  } else if (code == kBasicRead || code == kExtendedRead) {
    state.key_class = ClassifyKey(key);
    if (!IsNavigationKey(key)) state.editor_active = 0;
    state.run_key_last = IsRunKey(key) ? 1 : 0;
    state.last_key_ticks = calls.ReadTicks();
  }
}

}  // namespace kase
