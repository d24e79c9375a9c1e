#pragma once
// The one-line popup in which the user adds a word to the dictionary or removes one, and
// switches auto-correction and auto-save. It takes over the top and bottom rows of the screen
// while it is open and puts them back when it closes.

#include <array>
#include <chrono>
#include <cstdint>

#include "casing/dictionary/word_file.h"
#include "casing/dictionary/word_lists.h"
#include "casing/file_system.h"
#include "casing/text.h"
#include "kase/pc_services.h"
#include "kase/shared_state.h"

namespace kase {

// The widest text screen; wider screens have only their first 132 columns saved and shown.
inline constexpr int kPopupColumns = 132;
inline constexpr int kPopupWordLimit = 64;
// How long a change waits for the lock on WORDS that another writer holds (another session, the
// language server, recase --learn) before it is refused with the bell; the IDE waits that long
// at most.
inline constexpr std::chrono::milliseconds kWordsLockWait{2000};

// The popup's rows and cursor while it is closed, and the screen's while it is open.
struct PopupScreen {
  std::array<uint16_t, kPopupColumns> top{};
  std::array<uint16_t, kPopupColumns> bottom{};
  uint16_t cursor_position = 0;  // row in the high byte, column in the low byte
  uint16_t cursor_shape = 0;     // start line in the high byte, end line in the low byte
};

// The hint row text: what F1 and F2 would do.
Text HintText(const SharedState& state);

// Fills the popup's rows for a screen of `columns` columns: a blank top row, the hint in
// attribute 07h, the cursor at row 0, column 0 with shape 0607h.
void BuildPopupRows(PopupScreen& screen, const SharedState& state, int columns);

// Everything the popup works with.
struct PopupContext {
  PcServices& pc;
  Console& console;
  SharedState& state;
  WordLists& words;
  FileSystem& files;
  WordFile& words_file;
};

// Exchanges `screen` with the screen's top and bottom rows and the cursor.
void SwapPopupScreen(PopupScreen& screen, PcServices& pc);

// Opens the popup for state.popup_kind (insert or delete) and returns once it has closed and
// the dictionary has been changed. The change holds the lock on WORDS from before it reads the
// file again until after it has written it; when WORDS changed on disk meanwhile, the change is
// made to the file's current words. A word that cannot be inserted (a full list, no memory), a
// WORDS changed by another writer that cannot be read, or a lock another writer holds for longer
// than kWordsLockWait rings the bell and leaves the dictionary as it was. When WORDS is the
// installed default, the change (the default's words with it) goes to the user's own word file,
// made with its folder when missing, and later changes go there.
void RunWordPopup(PopupContext& context);

}  // namespace kase
