#pragma once
// The class-mode settings of KASE.CFG, which kase's configuration and every other reader of
// KASE.CFG share. A settings line is blanks, an optional prefix ("-", "/" or "\", required on the
// command line), then a key and its value; keys compare upper-cased.

#include <string>
#include <string_view>

#include "casing/class_modes.h"
#include "casing/text.h"

namespace kase {

enum class SettingForm {
  kBlank,        // nothing but blanks and tabs
  kNotASetting,  // a command-line argument without a prefix
  kSetting,
};

struct SettingLine {
  SettingForm form = SettingForm::kBlank;
  std::string
      text;  // kSetting: the key and its value behind the prefix, upper-cased (code page 866)
};

SettingLine ReadSettingLine(const Text& line, bool from_command_line);

// Comment lines: those that start with ":", ";" or "REM" behind the prefix.
bool IsSettingComment(std::string_view text);

// On success sets modes[syntax_class] from the first N, L, U, C or D after the key.
bool MatchClassKey(std::string_view text, std::string_view key, SyntaxClass syntax_class,
                   ClassModeTable& modes);

// Tries the eight class keys (WHITESPACE to ASSEMBLER) in order; true when one matched.
bool ApplyClassSetting(std::string_view text, ClassModeTable& modes);

// Applies one line of KASE.CFG as far as the class modes go; the other settings are ignored.
void ApplyClassSettingLine(const Text& line, ClassModeTable& modes);

}  // namespace kase
