#pragma once
// The plain values kase's handlers share, and the settings the configuration writes before the
// first handler is installed.

#include <cstdint>

#include "casing/class_modes.h"

namespace kase {

// KeyClass: what the last key read may have done to the edited line, which decides whether
// service 65h re-cases it and how far the IDE's watched value may have moved.
enum class KeyClass : uint8_t {
  kNone = 0,         // function, cursor and control keys: the line is left as it is
  kPrintable = 1,    // a character typed
  kSpaceLike = 2,    // Space and the keys that act like it
  kLineEdit = 3,     // Enter, Backspace, Del: the value may move one either way
  kForwardEdit = 4,  // the value may move one forward
};

// Which popup the keyboard hook opens.
enum class PopupKind : uint8_t { kNone, kInsert, kDelete };

// Ticks of the BIOS time-of-day clock; the settings count 18 to the second.
inline constexpr int32_t kTicksPerSecond = 18;

// The record the keyboard hook, the services, the popup and auto-save share. Every field is a
// plain value: the handlers run one at a time on the IDE's only thread.
struct SharedState {
  KeyClass key_class = KeyClass::kNone;
  bool auto_correct_on = true;
  bool auto_save_on = false;
  bool editor_active = false;
  int32_t auto_save_period = 60 * kTicksPerSecond;
  int32_t idle_time = 10 * kTicksPerSecond;
  uint32_t last_key_ticks = 0;
  bool run_key_last = false;
  uint32_t last_save_ticks = 0;
  PopupKind popup_kind = PopupKind::kNone;
};

// Everything the configuration sets: the class modes, the auto-save fields of the shared record
// and the video-mode substitution.
struct KaseState {
  ClassModeTable class_modes = kInitialClassModes;
  SharedState shared;
  bool video_subst_on = false;
  int16_t video_subst_mode = 265;
};

}  // namespace kase
