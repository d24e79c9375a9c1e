#pragma once
// The plain values kase's handlers share, and the settings the configuration writes before the
// first handler is installed.

#include <array>
#include <cstdint>

namespace kase {

// Correction mode of one syntax class.
enum CaseMode : uint8_t {
  kModeLeave = 0,       // N
  kModeLower = 1,       // L
  kModeUpper = 2,       // U
  kModeCapitalise = 3,  // C
  kModeDictionary = 4,  // D
};

// SyntaxClass of a character, as the IDE hands it over: 0 to 8.
using SyntaxClass = uint8_t;
inline constexpr int kSyntaxClassCount = 9;

// One CaseMode per SyntaxClass. Entry 0 has no configuration key and stays upper case.
using ClassModeTable = std::array<uint8_t, kSyntaxClassCount>;
inline constexpr ClassModeTable kInitialClassModes = {
    kModeUpper, kModeLeave, kModeLeave, kModeLower, kModeDictionary,
    kModeLeave, kModeLeave, kModeUpper, kModeLeave,
};

// Ticks of the BIOS time-of-day clock; the settings count 18 to the second.
inline constexpr int32_t kTicksPerSecond = 18;

// The record the keyboard hook, the services, the popup and auto-save share. Every field is a
// plain value: the handlers run one at a time on the IDE's only thread.
struct SharedState {
  uint8_t key_class = 0;
  uint8_t auto_correct_on = 1;
  uint8_t auto_save_on = 0;
  uint8_t editor_active = 0;
  int32_t auto_save_period = 60 * kTicksPerSecond;
  int32_t idle_time = 10 * kTicksPerSecond;
  uint32_t last_key_ticks = 0;
  uint8_t run_key_last = 0;
  uint32_t last_save_ticks = 0;
  uint16_t popup_kind = 0;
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
