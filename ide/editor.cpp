#include "ide/editor.h"

#include <algorithm>
#include <utility>

#include "ide/key_codes.h"

namespace ide {
namespace {

constexpr std::size_t kTabWidth = 8;

bool IsWordCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string FileName(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Editor::Editor(Pc& pc, Files& files, std::string path)
    : pc_(pc), files_(files), path_(std::move(path)) {}

int Editor::Run() {
  if (!Start()) return 1;
  bool key_waiting = false;  // the check after the last key found the next one
  for (;;) {
    if (!key_waiting) {
      std::optional<machine::Registers> waiting = CheckForKey();
      if (!waiting) return 1;
      if (waiting->zero_flag()) {
        pc_.Idle();
        // A video mode changed behind the editor's back needs a new layout.
        if (ReadGeometry(pc_.memory()) != geometry_ && !Redraw()) return 1;
        continue;
      }
    }
    machine::Registers read;
    read.ax = 0x1000;
    std::optional<machine::Registers> key = pc_.Int(0x16, read);
    if (!key) return 1;
    if (HandleKey(key->ax) == KeyResult::kQuit) return ClearScreen() ? 0 : 1;
    // Another key already waiting means keys come faster than they can be shown, as in a
    // paste: only what this key can have changed is handed over and drawn. The last key of
    // such a run, like a key typed alone, gets the whole redraw.
    std::optional<machine::Registers> next = CheckForKey();
    key_waiting = next && !next->zero_flag();
    if (!(key_waiting ? Update() : Redraw()) || !next) return 1;
    if (!key_waiting) pc_.Idle();
  }
}

std::optional<machine::Registers> Editor::CheckForKey() {
  machine::Registers check;
  check.ax = 0x1100;
  return pc_.Int(0x16, check);
}

bool Editor::Start() {
  machine::Registers mode;
  mode.ax = 0x0003;
  if (!pc_.Int(0x10, mode)) return false;
  Load();
  services_ = CaseServices::Start(pc_);
  if (!services_ && message_.empty()) message_ = "No case correction: no memory for it";
  return Redraw();
}

void Editor::Load() {
  FileContents contents = files_.Read(path_);
  switch (contents.status) {
    case ReadStatus::kOk:
      document_ = ParseText(contents.bytes);
      break;
    case ReadStatus::kMissing:
      message_ = "New file";
      break;
    case ReadStatus::kFailed:
      read_failed_ = true;
      message_ = "Cannot read " + path_;
      break;
  }
}

bool Editor::Save() {
  if (read_failed_) {
    message_ = "Not saved: " + path_ + " could not be read";
    return false;
  }
  // F2 typed or stored by an auto-save alike. A failed write leaves the file as it was and the
  // buffer modified.
  WriteResult written = files_.Write(path_, SerializeText(document_));
  if (!written.ok) {
    message_ = "Cannot write " + path_ + ": " + written.reason;
    return false;
  }
  modified_ = false;
  message_ = "Saved";
  return true;
}

Editor::KeyResult Editor::HandleKey(uint16_t key) {
  if (quit_question_) return AnswerQuitQuestion(key);
  message_.clear();
  key = keys::FromGreyKey(key);
  if (key == keys::kAltX) {
    if (!modified_) return KeyResult::kQuit;
    quit_question_ = true;
    message_ = "Save changes? Y/N, Esc: back";
    return KeyResult::kContinue;
  }
  if (key == keys::kF2) {
    Save();
    return KeyResult::kContinue;
  }
  auto character = static_cast<uint8_t>(key & 0xFF);
  if (character == 0) {
    HandleExtendedKey(key);
  } else if (!HandleControlKey(character) && character >= 0x20 && character != 0x7F) {
    TypeCharacter(static_cast<char>(character));
  }
  return KeyResult::kContinue;
}

Editor::KeyResult Editor::AnswerQuitQuestion(uint16_t key) {
  quit_question_ = false;
  message_.clear();
  char answer = static_cast<char>(key & 0xFF);
  if (answer == 'n' || answer == 'N') return KeyResult::kQuit;
  if ((answer == 'y' || answer == 'Y') && Save()) return KeyResult::kQuit;
  return KeyResult::kContinue;
}

// Keys with a control character code; false for those the editor has no use for.
bool Editor::HandleControlKey(uint8_t character) {
  switch (character) {
    case 0x08:
      Backspace();
      return true;
    case 0x09:
      InsertText(std::string(kTabWidth - column_ % kTabWidth, ' '));
      return true;
    case 0x0D:
      SplitLine();
      return true;
    case 0x19:
      DeleteLine();
      return true;
    default:
      return character < 0x20;
  }
}

void Editor::HandleExtendedKey(uint16_t key) {
  const std::size_t last_line = document_.lines.size() - 1;
  switch (key) {
    case keys::kLeft:
      if (column_ > 0) {
        SetColumn(column_ - 1);
      } else if (line_ > 0) {
        --line_;
        SetColumn(CurrentLine().size());
      }
      break;
    case keys::kRight:
      if (column_ < CurrentLine().size()) {
        SetColumn(column_ + 1);
      } else if (line_ < last_line) {
        ++line_;
        SetColumn(0);
      }
      break;
    case keys::kUp:
      MoveVertically(-1);
      break;
    case keys::kDown:
      MoveVertically(1);
      break;
    case keys::kPageUp:
      top_ -= std::min<std::size_t>(top_, static_cast<std::size_t>(TextRows()));
      MoveVertically(-TextRows());
      break;
    case keys::kPageDown:
      top_ = std::min(top_ + static_cast<std::size_t>(TextRows()), last_line);
      MoveVertically(TextRows());
      break;
    case keys::kCtrlPageUp:
      line_ = 0;
      SetColumn(0);
      break;
    case keys::kCtrlPageDown:
      line_ = last_line;
      SetColumn(CurrentLine().size());
      break;
    case keys::kHome:
      SetColumn(0);
      break;
    case keys::kEnd:
      SetColumn(CurrentLine().size());
      break;
    case keys::kCtrlLeft:
      WordLeft();
      break;
    case keys::kCtrlRight:
      WordRight();
      break;
    case keys::kInsert:
      insert_ = !insert_;
      break;
    case keys::kDelete:
      Delete();
      break;
    default:
      break;
  }
}

void Editor::SetColumn(std::size_t column) {
  column_ = column;
  goal_column_ = column;
}

void Editor::MoveVertically(long delta) {
  long target = static_cast<long>(line_) + delta;
  long last = static_cast<long>(document_.lines.size()) - 1;
  line_ = static_cast<std::size_t>(std::clamp(target, 0L, last));
  column_ = std::min(goal_column_, CurrentLine().size());
}

void Editor::WordLeft() {
  if (column_ == 0) {
    if (line_ == 0) return;
    --line_;
    return SetColumn(CurrentLine().size());
  }
  const std::string& text = CurrentLine();
  std::size_t c = std::min(column_, text.size());
  while (c > 0 && !IsWordCharacter(text[c - 1]))
    --c;
  while (c > 0 && IsWordCharacter(text[c - 1]))
    --c;
  SetColumn(c);
}

void Editor::WordRight() {
  const std::string& text = CurrentLine();
  if (column_ >= text.size()) {
    if (line_ + 1 < document_.lines.size()) {
      ++line_;
      SetColumn(0);
    }
    return;
  }
  std::size_t c = column_;
  while (c < text.size() && IsWordCharacter(text[c]))
    ++c;
  while (c < text.size() && !IsWordCharacter(text[c]))
    ++c;
  SetColumn(c);
}

void Editor::InsertText(std::string_view text) {
  CurrentLine().insert(column_, text);
  SetColumn(column_ + text.size());
  Edited(line_);
}

void Editor::TypeCharacter(char c) {
  std::string& text = CurrentLine();
  if (insert_ || column_ >= text.size()) return InsertText(std::string(1, c));
  text[column_] = c;
  SetColumn(column_ + 1);
  Edited(line_);
}

// Enter: the new line keeps the indentation of the one it was split from.
void Editor::SplitLine() {
  std::string& text = CurrentLine();
  std::size_t indent = 0;
  while (indent < column_ && (text[indent] == ' ' || text[indent] == '\t'))
    ++indent;
  std::string rest = text.substr(0, indent) + text.substr(column_);
  text.erase(column_);
  document_.lines.insert(document_.lines.begin() + static_cast<std::ptrdiff_t>(line_) + 1, rest);
  Edited(line_);
  ++line_;
  Edited(line_);
  SetColumn(indent);
}

void Editor::Backspace() {
  if (column_ > 0) {
    CurrentLine().erase(column_ - 1, 1);
    SetColumn(column_ - 1);
    return Edited(line_);
  }
  if (line_ == 0) return;
  --line_;
  SetColumn(CurrentLine().size());
  Delete();
}

// Del at the end of a line joins the next line onto it.
void Editor::Delete() {
  std::string& text = CurrentLine();
  if (column_ < text.size()) {
    text.erase(column_, 1);
    return Edited(line_);
  }
  if (line_ + 1 >= document_.lines.size()) return;
  auto next = document_.lines.begin() + static_cast<std::ptrdiff_t>(line_) + 1;
  text += *next;
  document_.lines.erase(next);
  Edited(line_);
}

void Editor::DeleteLine() {
  if (document_.lines.size() == 1) {
    CurrentLine().clear();
  } else {
    document_.lines.erase(document_.lines.begin() + static_cast<std::ptrdiff_t>(line_));
    line_ = std::min(line_, document_.lines.size() - 1);
  }
  SetColumn(0);
  Edited(line_);
}

void Editor::Edited(std::size_t line) {
  Recased(line);
  edited_.push_back(line);
}

void Editor::Recased(std::size_t line) {
  modified_ = true;
  if (start_states_.size() > line + 1) start_states_.resize(line + 1);
}

LexState Editor::StartState(std::size_t line) {
  if (start_states_.empty()) start_states_.push_back(LexState::kCode);
  while (start_states_.size() <= line) {
    const std::string& above = document_.lines[start_states_.size() - 1];
    std::vector<uint8_t> scratch(above.size());
    start_states_.push_back(TokenizeLine(above, start_states_.back(), scratch));
  }
  return start_states_[line];
}

void Editor::KeepCursorVisible() {
  auto rows = static_cast<std::size_t>(TextRows());
  auto columns = static_cast<std::size_t>(geometry_.columns);
  if (line_ < top_) top_ = line_;
  if (line_ >= top_ + rows) top_ = line_ - rows + 1;
  if (column_ < left_) left_ = column_;
  if (column_ >= left_ + columns) left_ = column_ - columns + 1;
}

bool Editor::Redraw() {
  geometry_ = ReadGeometry(pc_.memory());
  KeepCursorVisible();
  edited_.clear();
  if (services_)
    services_->SetCursor(pc_, static_cast<uint32_t>(line_), static_cast<uint32_t>(column_));
  for (int row = 0; row < TextRows(); ++row) {
    if (!DrawLine(row, top_ + static_cast<std::size_t>(row), true)) return false;
  }
  DrawStatus();
  return PlaceCursor(static_cast<int>(line_ - top_), static_cast<int>(column_ - left_));
}

bool Editor::Update() {
  geometry_ = ReadGeometry(pc_.memory());
  KeepCursorVisible();
  if (services_)
    services_->SetCursor(pc_, static_cast<uint32_t>(line_), static_cast<uint32_t>(column_));
  const std::vector<std::size_t> edited = std::exchange(edited_, {});
  for (int row = 0; row < TextRows(); ++row) {
    const std::size_t index = top_ + static_cast<std::size_t>(row);
    const bool hand_over = WithinReachOfCursor(index) ||
                           std::find(edited.begin(), edited.end(), index) != edited.end();
    if (!DrawLine(row, index, hand_over)) return false;
  }
  DrawStatus();
  // The cursor is placed by the redraw that ends the run of keys.
  return true;
}

bool Editor::WithinReachOfCursor(std::size_t index) const {
  const auto distance = static_cast<uint8_t>(index - line_);
  return distance == 0 || distance == 1 || distance == 0xFF;
}

// Hands the line to the case correction first, so the screen shows it as corrected. Cells
// that already show what they should are not written again.
bool Editor::DrawLine(int row, std::size_t index, bool hand_over) {
  machine::Memory& memory = pc_.memory();
  if (index >= document_.lines.size()) {
    PutRow(memory, geometry_, row, "", kBlankAttribute);
    return true;
  }
  std::string& text = document_.lines[index];
  LexState start = StartState(index);
  classes_.resize(text.size());
  TokenizeLine(text, start, classes_);
  if (services_ && hand_over) {
    switch (services_->AskToRecaseLine(pc_, static_cast<uint32_t>(index), text, classes_)) {
      case RecaseResult::kMachineGone:
        return false;
      case RecaseResult::kChanged:
        Recased(index);
        break;
      default:
        break;
    }
  }
  for (int column = 0; column < geometry_.columns; ++column) {
    std::size_t i = left_ + static_cast<std::size_t>(column);
    if (i < text.size()) {
      // A tab takes one column like any byte; it shows as a blank rather than as its glyph.
      uint8_t character = text[i] == '\t' ? ' ' : static_cast<uint8_t>(text[i]);
      PutCell(memory, geometry_, row, column, character, AttributeOf(classes_[i]));
    } else {
      PutCell(memory, geometry_, row, column, ' ', kBlankAttribute);
    }
  }
  return true;
}

void Editor::DrawStatus() {
  std::string status = " " + FileName(path_) + (modified_ ? "*" : "") + "  Line " +
                       std::to_string(line_ + 1) + "  Col " + std::to_string(column_ + 1) + "  " +
                       (insert_ ? "Insert" : "Overwrite") + "  ";
  status += message_.empty() ? "F2 Save  Alt+X Exit" : message_;
  PutRow(pc_.memory(), geometry_, geometry_.rows - 1, status, kStatusAttribute);
}

bool Editor::PlaceCursor(int row, int column) {
  machine::Registers regs;
  regs.ax = 0x0200;
  regs.dx = static_cast<uint16_t>((row & 0xFF) << 8 | (column & 0xFF));
  return pc_.Int(0x10, regs).has_value();
}

bool Editor::ClearScreen() {
  for (int row = 0; row < geometry_.rows; ++row)
    PutRow(pc_.memory(), geometry_, row, "", 0x07);
  return PlaceCursor(0, 0);
}

}  // namespace ide
