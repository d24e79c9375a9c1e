#include "casing/class_settings.h"

#include <array>

namespace kase {

namespace {

struct ClassKey {
  std::string_view key;
  SyntaxClass syntax_class;
};

// Tried in this order.
constexpr std::array<ClassKey, 8> kClassKeys = {{
    {"WHITESPACE", 1},
    {"COMMENTS", 2},
    {"RESERVEDWORDS", 3},
    {"IDENTIFIERS", 4},
    {"SYMBOLS", 5},
    {"STRINGS", 6},
    {"NUMBERS", 7},
    {"ASSEMBLER", 8},
}};

struct ModeLetter {
  char letter;
  CaseMode mode;
};

constexpr std::array<ModeLetter, 5> kModeLetters = {{
    {'N', CaseMode::kLeave},
    {'L', CaseMode::kLower},
    {'U', CaseMode::kUpper},
    {'C', CaseMode::kCapitalise},
    {'D', CaseMode::kDictionary},
}};

}  // namespace

SettingLine ReadSettingLine(const Text& line, bool from_command_line) {
  std::string_view rest = line.view();
  const std::size_t start = rest.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {SettingForm::kBlank, {}};
  rest.remove_prefix(start);
  if (rest[0] == '-' || rest[0] == '/' || rest[0] == '\\') {
    rest.remove_prefix(1);
  } else if (from_command_line) {
    return {SettingForm::kNotASetting, {}};
  }
  std::string text(rest);
  for (char& c : text)
    c = static_cast<char>(ToUpper866(static_cast<uint8_t>(c)));
  return {SettingForm::kSetting, std::move(text)};
}

bool IsSettingComment(std::string_view text) {
  return (!text.empty() && (text[0] == ':' || text[0] == ';')) || text.starts_with("REM");
}

bool MatchClassKey(std::string_view text, std::string_view key, SyntaxClass syntax_class,
                   ClassModeTable& modes) {
  if (!text.starts_with(key)) return false;
  for (char c : text.substr(key.size())) {
    for (const ModeLetter& m : kModeLetters) {
      if (c == m.letter) {
        modes[syntax_class] = m.mode;
        return true;
      }
    }
  }
  return false;
}

bool ApplyClassSetting(std::string_view text, ClassModeTable& modes) {
  for (const ClassKey& k : kClassKeys)
    if (MatchClassKey(text, k.key, k.syntax_class, modes)) return true;
  return false;
}

void ApplyClassSettingLine(const Text& line, ClassModeTable& modes) {
  const SettingLine setting = ReadSettingLine(line, false);
  if (setting.form != SettingForm::kSetting || IsSettingComment(setting.text)) return;
  ApplyClassSetting(setting.text, modes);
}

}  // namespace kase
