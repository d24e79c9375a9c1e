#pragma once
// The reference IDE's editor: one Pascal file on the text screen, keys from the keyboard BIOS,
// and every redrawn line handed to the case-correction services before it is shown.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ide/case_services.h"
#include "ide/pc.h"
#include "ide/screen.h"
#include "ide/text_document.h"
#include "pascal/pascal_tokenizer.h"

namespace ide {

using pascal::LexState;
using pascal::TokenizeLine;

class Editor {
 public:
  Editor(Pc& pc, Files& files, std::string path);

  // Sets text mode 3, loads the file and draws it, then reads and handles keys until Alt+X.
  // Returns 0 after Alt+X, 1 when the machine went away.
  int Run();

  const std::vector<std::string>& lines() const { return document_.lines; }
  std::size_t cursor_line() const { return line_; }
  std::size_t cursor_column() const { return column_; }
  bool modified() const { return modified_; }
  bool insert_mode() const { return insert_; }
  const std::string& message() const { return message_; }

 private:
  enum class KeyResult { kContinue, kQuit };

  bool Start();
  void Load();
  bool Save();
  KeyResult HandleKey(uint16_t key);
  KeyResult AnswerQuitQuestion(uint16_t key);
  bool HandleControlKey(uint8_t character);
  void HandleExtendedKey(uint16_t key);

  std::string& CurrentLine() { return document_.lines[line_]; }
  void InsertText(std::string_view text);
  void TypeCharacter(char c);
  void SplitLine();
  void Backspace();
  void Delete();
  void DeleteLine();
  void MoveVertically(long delta);
  void WordLeft();
  void WordRight();
  void SetColumn(std::size_t column);
  // Marks the file changed at `line`: the lexer states of the lines below it are recomputed.
  void Edited(std::size_t line);

  LexState StartState(std::size_t line);
  int TextRows() const { return geometry_.rows - 1; }
  void KeepCursorVisible();
  bool Redraw();
  bool DrawLine(int row, std::size_t index);
  void DrawStatus();
  bool PlaceCursor(int row, int column);
  bool ClearScreen();

  Pc& pc_;
  Files& files_;
  std::string path_;
  TextDocument document_;
  std::optional<CaseServices> services_;
  ScreenGeometry geometry_;
  std::vector<LexState> start_states_;  // start_states_[i]: the state line i starts in
  std::vector<uint8_t> classes_;        // scratch: classes of the line being drawn
  std::size_t line_ = 0;
  std::size_t column_ = 0;
  std::size_t goal_column_ = 0;  // the column vertical moves aim for
  std::size_t top_ = 0;          // first line on screen
  std::size_t left_ = 0;         // first column on screen
  bool insert_ = true;
  bool modified_ = false;
  bool read_failed_ = false;
  bool quit_question_ = false;
  std::string message_;
};

}  // namespace ide
