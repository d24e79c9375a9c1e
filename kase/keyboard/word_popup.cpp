#include "kase/keyboard/word_popup.h"

#include <algorithm>
#include <new>
#include <string>
#include <string_view>

#include "casing/dictionary/word_file.h"
#include "kase/pc_calls.h"

namespace kase {

namespace {

constexpr uint16_t kBlankCell = 0x0720;
constexpr uint16_t kPopupCursorShape = 0x0607;

// Scan codes of the popup's command keys.
constexpr uint8_t kScanEsc = 0x01;
constexpr uint8_t kScanEnter = 0x1C;
constexpr uint8_t kScanBackspace = 0x0E;
constexpr uint8_t kScanF1 = 0x3B;
constexpr uint8_t kScanF2 = 0x3C;

constexpr const char* kTurnTexts[2] = {"Turn on", "Turn off"};

struct Geometry {
  int columns;  // cells used of each row
  int last_row;
};

Geometry ReadGeometry(PcMemory& memory) {
  int columns = memory.Read16(bios::kDataSegment, bios::kColumns);
  return {std::min(columns, kPopupColumns), memory.Read8(bios::kDataSegment, bios::kRowsMinusOne)};
}

void SwapRow(PcMemory& memory, std::array<uint16_t, kPopupColumns>& buffer, int row, int stride,
             int columns) {
  for (int c = 0; c < columns; ++c) {
    auto offset = static_cast<uint16_t>((row * stride + c) * 2);
    uint16_t cell = memory.Read16(bios::kTextSegment, offset);
    memory.Write16(bios::kTextSegment, offset, buffer[c]);
    buffer[c] = cell;
  }
}

// Writes WORDS after a change. False when memory ran out on the way: the file is then as it
// was, and the caller takes the change back. (A write that fails for another reason keeps the
// change; SaveWords has rung the bell for it.)
bool SaveAfterChange(PopupContext& context, FileLock* lock) {
  try {
    SaveWordFile(context.files, context.words_file, context.words, context.console, lock);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void InsertWord(PopupContext& context, WordItem* item, FileLock* lock) {
  WordLists& words = context.words;
  // The same word in another spelling is kept aside until the file is written, so that it can
  // go back in without memory of its own.
  WordItem* replaced = words.Take(item);
  if (words.Insert(item) != AddResult::kAdded) {
    // A full list or no memory: the program must go on while the IDE runs, so the word is
    // refused instead.
    if (replaced != nullptr) words.Insert(replaced);
    FreeWordItem(item);
    RingBell(context.console);
    return;
  }
  if (SaveAfterChange(context, lock)) {
    if (replaced != nullptr) FreeWordItem(replaced);
    return;
  }
  FreeWordItem(words.Take(item));
  if (replaced != nullptr) words.Insert(replaced);
  RingBell(context.console);
}

void DeleteWord(PopupContext& context, WordItem* probe, FileLock* lock) {
  WordItem* removed = context.words.Take(probe);
  FreeWordItem(probe);
  if (removed == nullptr) return;
  if (SaveAfterChange(context, lock)) {
    FreeWordItem(removed);
    return;
  }
  context.words.Insert(removed);  // its place is still there: no memory needed
  RingBell(context.console);
}

void ApplyToDictionary(PopupContext& context, const Text& word) {
  if (!IsWord(word.view())) return;
  // Every writer of WORDS takes its lock from before it reads until after it writes, so that no
  // change undoes another. The IDE waits meanwhile: a lock held elsewhere for longer refuses the
  // change. A lock that cannot be taken at all (WORDS's folder gone, a FIFO in its place) means
  // WORDS cannot be written either: the save goes to the fallback as it would.
  // The installed default is not the user's to change: the change goes to the user's own words.
  LockResult lock;
  try {
    lock = context.files.LockForChange(PrepareChangeTarget(context.files, context.words_file),
                                       kWordsLockWait);
    if (lock.status != LockStatus::kBusy) AdoptPersonalWords(context.files, context.words_file);
  } catch (const std::bad_alloc&) {
    lock.status = LockStatus::kBusy;  // refused as a lock not had: nothing changed yet
  }
  if (lock.status == LockStatus::kBusy) {
    RingBell(context.console);
    return;
  }
  // Another session, an editor or a tool may have written WORDS: their words are kept.
  if (!RefreshWords(context.files, context.words_file, context.words)) {
    RingBell(context.console);
    return;
  }
  WordItem* item = NewWordItem(word.view());
  if (item == nullptr) {
    RingBell(context.console);
    return;
  }
  if (context.state.popup_kind == PopupKind::kInsert)
    InsertWord(context, item, lock.lock.get());
  else
    DeleteWord(context, item, lock.lock.get());
}

}  // namespace

Text HintText(const SharedState& state) {
  return Text("F1 - ") + kTurnTexts[state.auto_correct_on] + " auto correction." + " F2 - " +
         kTurnTexts[state.auto_save_on] + " auto save.";
}

void BuildPopupRows(PopupScreen& screen, const SharedState& state, int columns) {
  Text hint = HintText(state);
  for (int c = 0; c < std::min(columns, kPopupColumns); ++c) {
    screen.top[c] = kBlankCell;
    screen.bottom[c] =
        c < static_cast<int>(hint.size()) ? static_cast<uint16_t>(0x0700 | hint.at(c)) : kBlankCell;
  }
  screen.cursor_position = 0x0000;
  screen.cursor_shape = kPopupCursorShape;
}

void SwapPopupScreen(PopupScreen& screen, PcServices& pc) {
  CursorState cursor = ReadCursor(pc);

  PcMemory& memory = pc.memory();
  Geometry geometry = ReadGeometry(memory);
  int stride = memory.Read16(bios::kDataSegment, bios::kColumns);
  SwapRow(memory, screen.top, 0, stride, geometry.columns);
  // On a one-row screen the top row is the bottom row: only the prompt takes it over.
  if (geometry.last_row > 0)
    SwapRow(memory, screen.bottom, geometry.last_row, stride, geometry.columns);

  std::swap(screen.cursor_position, cursor.position);
  std::swap(screen.cursor_shape, cursor.shape);
  SetCursorPosition(pc, cursor.position);
  SetCursorShape(pc, cursor.shape);
}

void RunWordPopup(PopupContext& context) {
  PcServices& pc = context.pc;
  SharedState& state = context.state;
  HideMouse(pc);

  PopupScreen screen;
  const int columns = ReadGeometry(pc.memory()).columns;
  BuildPopupRows(screen, state, columns);
  SwapPopupScreen(screen, pc);
  // Row 0 shows the prompt and the letters that fit before its last cell, so the cursor never
  // leaves the row on a narrow screen; letters beyond are taken but not shown.
  const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
  std::string_view prompt =
      state.popup_kind == PopupKind::kInsert ? " Insert word: " : " Delete word: ";
  prompt = prompt.substr(0, room);
  const std::size_t shown_letters = room - prompt.size();
  context.console.Write(prompt);

  Text word;
  for (bool open = true; open;) {
    KeyCode key = ReadKey(pc);  // the basic read, through the keyboard hook
    FlushTypeAhead(pc);         // keys typed ahead are dropped
    uint8_t scan = key >> 8;
    uint8_t character = key & 0xFF;
    switch (scan) {
      case kScanEsc:
        word = Text();
        open = false;
        break;
      case kScanEnter:
        if (word.size() >= 2) open = false;
        break;
      case kScanBackspace:
        if (!word.empty()) {
          if (word.size() <= shown_letters) context.console.Write("\b \b");
          word.Truncate(word.size() - 1);
        }
        break;
      case kScanF1:
        state.auto_correct_on = !state.auto_correct_on;
        open = false;
        break;
      case kScanF2:
        state.auto_save_on = !state.auto_save_on;
        open = false;
        break;
      default:
        if (word.size() >= kPopupWordLimit) {
          RingBell(context.console);
        } else if (IsAsciiLetter(character)) {
          const char letter = static_cast<char>(character);
          if (word.size() < shown_letters) context.console.Write(std::string_view(&letter, 1));
          word += std::string_view(&letter, 1);
        }
    }
  }

  SwapPopupScreen(screen, pc);
  ShowMouse(pc);
  ApplyToDictionary(context, word);
}

}  // namespace kase
