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
  KeyClass key_class;
};

// First match wins: these keys take their class whatever their character code says.
constexpr std::array<KeyClassRow, 13> kListedKeys = {{
    {0x0800, KeyClass::kForwardEdit},
    {0x1C0D, KeyClass::kLineEdit},  // Enter
    {0x1C0A, KeyClass::kLineEdit},  // Ctrl+Enter
    {0x0500, KeyClass::kLineEdit},
    {0x0600, KeyClass::kLineEdit},
    {0x0E08, KeyClass::kLineEdit},  // Backspace
    {0x5300, KeyClass::kLineEdit},  // Del
    {0x53E0, KeyClass::kLineEdit},  // the separate Del key, extended read
    {0x0EF7, KeyClass::kLineEdit},
    {0x3920, KeyClass::kSpaceLike},  // Space
    {0x1414, KeyClass::kSpaceLike},  // Ctrl+T
    {0x0300, KeyClass::kSpaceLike},  // Ctrl+2
    {0x071E, KeyClass::kSpaceLike},  // Ctrl+6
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

KeyClass ClassifyKey(KeyCode key) {
  for (const KeyClassRow& row : kListedKeys)
    if (row.key == key) return row.key_class;
  uint8_t character = key & 0xFF;
  // Function, cursor and control keys, the quote, and the extended read's cursor block.
  if (character <= 0x1F || character == 0x27 || character == 0xE0) return KeyClass::kNone;
  return KeyClass::kPrintable;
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
      if (key == kAltIns) state.popup_kind = PopupKind::kInsert;
      if (key == kAltDel) state.popup_kind = PopupKind::kDelete;
      if (state.popup_kind != PopupKind::kNone) {
        calls.RunWordPopup();
        state.popup_kind = PopupKind::kNone;
        caller.set_zero_flag();  // the IDE sees no key waiting
      }
    } else if (state.editor_active && state.auto_save_on && !state.run_key_last) {
      calls.TryAutoSave();
    }
  } else if (code == kBasicRead || code == kExtendedRead) {
    state.key_class = ClassifyKey(key);
    if (!IsNavigationKey(key)) state.editor_active = false;
    state.run_key_last = IsRunKey(key);
    state.last_key_ticks = calls.ReadTicks();
  }
}

}  // namespace kase
