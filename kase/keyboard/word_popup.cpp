#include "kase/keyboard/word_popup.h"

#include <algorithm>
#include <string>

#include "kase/dictionary/word_file.h"

namespace kase {

namespace {

constexpr uint16_t kBlankCell = 0x0720;
constexpr uint16_t kPopupCursorShape = 0x0607;
constexpr char kBell = 0x07;

// Scan codes of the popup's command keys.
constexpr uint8_t kScanEsc = 0x01;
constexpr uint8_t kScanEnter = 0x1C;
constexpr uint8_t kScanBackspace = 0x0E;
constexpr uint8_t kScanF1 = 0x3B;
constexpr uint8_t kScanF2 = 0x3C;

constexpr const char* kTurnTexts[2] = {"Turn on", "Turn off"};

void Call(PcServices& pc, uint8_t number, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0,
          uint16_t dx = 0) {
  CpuFrame regs;
  regs.ax = ax;
  regs.bx = bx;
  regs.cx = cx;
  regs.dx = dx;
  pc.Interrupt(number, regs);
}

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

// Reads one key with the basic read, which passes through the keyboard hook.
uint16_t ReadKey(PcServices& pc) {
  CpuFrame regs;
  regs.ax = 0x0000;
  pc.Interrupt(kKeyboardInterrupt, regs);
  return regs.ax;
}

void ApplyToDictionary(PopupContext& context, const Text& word) {
  if (!IsWord(word.view())) return;
  WordItem* item = NewWordItem(word.view());
  if (item == nullptr) {
    context.console.Write(std::string(1, kBell));
    return;
  }
  WordList& list = context.words[static_cast<int>(word.size())];
  if (context.state.popup_kind == 1) {
    if (TryAddWord(list, item) == AddResult::kAdded) {
      SaveWords(context.files, context.words_path, context.words, context.console);
    } else {
      // The program must go on while the IDE runs: the word is refused instead.
      FreeWordItem(item);
      context.console.Write(std::string(1, kBell));
    }
  } else {
    FindResult where = FindWord(list, item);
    if (where.found) {
      RemoveWordAt(list, where.position);
      SaveWords(context.files, context.words_path, context.words, context.console);
    }
    FreeWordItem(item);
  }
  context.words.UpdateLongestLength();
}

}  // namespace

std::string HintText(const SharedState& state) {
  return std::string("F1 - ") + kTurnTexts[state.auto_correct_on != 0] + " auto correction." +
         " F2 - " + kTurnTexts[state.auto_save_on != 0] + " auto save.";
}

void BuildPopupRows(PopupScreen& screen, const SharedState& state, int columns) {
  std::string hint = HintText(state);
  for (int c = 0; c < std::min(columns, kPopupColumns); ++c) {
    screen.top[c] = kBlankCell;
    screen.bottom[c] = c < static_cast<int>(hint.size())
                           ? static_cast<uint16_t>(0x0700 | static_cast<uint8_t>(hint[c]))
                           : kBlankCell;
  }
  screen.cursor_position = 0x0000;
  screen.cursor_shape = kPopupCursorShape;
}

void SwapPopupScreen(PopupScreen& screen, PcServices& pc) {
  CpuFrame cursor;
  cursor.ax = 0x0300;
  pc.Interrupt(kVideoInterrupt, cursor);

  PcMemory& memory = pc.memory();
  Geometry geometry = ReadGeometry(memory);
  int stride = memory.Read16(bios::kDataSegment, bios::kColumns);
  SwapRow(memory, screen.top, 0, stride, geometry.columns);
  // On a one-row screen the top row is the bottom row: only the prompt takes it over.
  if (geometry.last_row > 0)
    SwapRow(memory, screen.bottom, geometry.last_row, stride, geometry.columns);

  std::swap(screen.cursor_position, cursor.dx);
  std::swap(screen.cursor_shape, cursor.cx);
  Call(pc, kVideoInterrupt, 0x0200, 0x0000, 0, cursor.dx);
  Call(pc, kVideoInterrupt, 0x0100, 0, cursor.cx);
}

void RunWordPopup(PopupContext& context) {
  PcServices& pc = context.pc;
  SharedState& state = context.state;
  Call(pc, kMouseInterrupt, 0x0002);

  PopupScreen screen;
  BuildPopupRows(screen, state, ReadGeometry(pc.memory()).columns);
  SwapPopupScreen(screen, pc);
  context.console.Write(state.popup_kind == 1 ? " Insert word: " : " Delete word: ");

  Text word;
  for (bool open = true; open;) {
    uint16_t key = ReadKey(pc);
    Call(pc, kDosInterrupt, 0x0C00);  // keys typed ahead are dropped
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
          context.console.Write("\b \b");
          word.Truncate(word.size() - 1);
        }
        break;
      case kScanF1:
        state.auto_correct_on = state.auto_correct_on == 0 ? 1 : 0;
        open = false;
        break;
      case kScanF2:
        state.auto_save_on = state.auto_save_on == 0 ? 1 : 0;
        open = false;
        break;
      default:
        if (word.size() >= kPopupWordLimit) {
          context.console.Write(std::string(1, kBell));
        } else if (IsAsciiLetter(character)) {
          word += std::string(1, static_cast<char>(character));
          context.console.Write(std::string(1, static_cast<char>(character)));
        }
    }
  }

  SwapPopupScreen(screen, pc);
  Call(pc, kMouseInterrupt, 0x0001);
  ApplyToDictionary(context, word);
}

}  // namespace kase
