/*
 * Reads kase's settings, first from KASE.CFG when FindOnSearchPath finds it, then from the
 * arguments, with ParseConfigLine handling a file line and a prefixed argument alike. Class
 * settings go to KaseState's class_modes. AUTOSAVE, IDLETIME and VIDEOSUBST take their number
 * through ExtractNumber, and times are stored in ticks. An argument that is a path, or one
 * ParseConfigLine does not take, is appended to the IDE's command line. Afterwards the auto-save
 * and video substitution settings are reported on the console.
 */
#include "kase/launcher/configuration.h"

#include <limits>

#include "casing/class_settings.h"
#include "casing/dos_text_file.h"
#include "casing/search_path.h"

namespace kase {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Seconds to ticks. A tick count beyond 32 bits is held at the largest one: such a time is
// never reached anyway, and it keeps its sign.
int32_t SecondsToTicks(int32_t seconds) {
  // Widened to 64 bits before multiplying, so the product cannot overflow. With 18 ticks a second,
  // 119304648 s gives 2147483664, which is held at 2147483647. Only values from ExtractNumber,
  // which are never negative, reach this, so only the upper end needs holding.
  int64_t ticks = int64_t{seconds} * kTicksPerSecond;
  if (ticks > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(ticks);
}

// On Linux "/" begins every absolute path, so "/numbers/calc.pas" would read as the setting
// NUMBERS. An argument that names something that exists, or holds a "/" after its first
// character, is a path and goes to the IDE.
bool IsPathArgument(FileSystem& files, const std::string& argument) {
  // The attribute lookup runs only when no '/' follows the first character. So "/REM" is tested
  // for existence, and "/remote/x.pas" is not.
  return argument.find('/', 1) != std::string::npos || files.GetAttributes(argument).has_value();
}

}  // namespace

std::vector<std::string> SplitArguments(std::span<const std::string> argv) {
  std::vector<std::string> words;
  for (const std::string& arg : argv) {
    std::string word;
    for (char c : arg) {
      // Every byte up to 20h, blanks and control characters alike, ends a word, and runs of them
      // leave no empty words behind.
      if (static_cast<unsigned char>(c) <= 0x20) {
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
      } else {
        word += c;
      }
    }
    if (!word.empty()) words.push_back(std::move(word));
  }
  return words;
}

ExtractedNumber ExtractNumber(std::string_view s) {
  // Looking for the last digit first rejects a string with no digit at all before the first one is
  // searched.
  std::size_t last = s.find_last_of("0123456789");
  if (last == std::string_view::npos) return {};
  std::size_t first = s.find_first_of("0123456789");
  int64_t value = 0;
  // Every character between the first and the last digit must be a digit: "1M30" fails at 'M',
  // while "-5" and "007" give 5 and 7.
  for (std::size_t i = first; i <= last; ++i) {
    if (!IsDigit(s[i])) return {};
    value = value * 10 + (s[i] - '0');
    // Checked after each digit, so the value stays below 2^31 * 10 and the 64-bit sum never
    // overflows. "2147483648" is rejected at its last digit.
    if (value > std::numeric_limits<int32_t>::max()) return {};
  }
  return {true, static_cast<int32_t>(value)};
}

bool MatchClassKey(std::string_view s, std::string_view key, SyntaxClass syntax_class,
                   KaseState& state) {
  return MatchClassKey(s, key, syntax_class, state.class_modes);
}

bool ParseConfigLine(const Text& line, bool from_command_line, KaseState& state) {
  const SettingLine setting = ReadSettingLine(line, from_command_line);
  // Order matters. Blanks and comments are taken before any key, and class settings come before
  // the three prefixed keys, so "REMOTE" counts as a comment and not as an unknown key.
  if (setting.form == SettingForm::kBlank) return true;
  if (setting.form == SettingForm::kNotASetting) return false;
  const std::string& s = setting.text;
  if (IsSettingComment(s)) return true;
  if (ApplyClassSetting(s, state.class_modes)) return true;

  // A prefix match: "AUTOSAVEXYZ 30" still sets 540 ticks. Auto-save turns on even when the number
  // is invalid, and then the period keeps its earlier value.
  if (s.starts_with("AUTOSAVE")) {
    state.shared.auto_save_on = true;
    if (ExtractedNumber n = ExtractNumber(s); n.valid)
      state.shared.auto_save_period = SecondsToTicks(n.value);
    return true;
  }
  if (s.starts_with("IDLETIME")) {
    if (ExtractedNumber n = ExtractNumber(s); n.valid)
      state.shared.idle_time = SecondsToTicks(n.value);
    return true;
  }
  if (s.starts_with("VIDEOSUBST")) {
    state.video_subst_on = true;
    if (ExtractedNumber n = ExtractNumber(s); n.valid)
      state.video_subst_mode = static_cast<int16_t>(static_cast<uint16_t>(n.value & 0xFFFF));
    return true;
  }
  return false;
}

ConfigurationResult ReadConfiguration(FileSystem& files, std::string_view search_path,
                                      std::span<const std::string> arguments, KaseState& state,
                                      Console& console) {
  ConfigurationResult result;
  std::string path = FindOnSearchPath("KASE.CFG", search_path, files);
  if (!path.empty()) {
    std::unique_ptr<ByteSource> source = files.OpenRead(path);
    if (source == nullptr) {
      WriteLine(console, (Text("Can't open \"") + path + "\"").view());
      // The arguments are not read after this failure.
      result.exit_code = 4;
      return result;
    }
    DosTextReader reader(*source);
    Text line;
    while (reader.NextLine(line))
      ParseConfigLine(line, false, state);
  }

  for (const std::string& argument : arguments) {
    // The path check comes first, so an argument that names an existing file or folder never
    // changes a setting.
    if (IsPathArgument(files, argument) || !ParseConfigLine(Text(argument), true, state)) {
      result.ide_command_line += ' ';
      result.ide_command_line += argument;
    }
  }

  const SharedState& shared = state.shared;
  if (shared.auto_save_on) {
    // Integer division truncates toward zero: 1080 ticks gives 60 seconds, and -37 gives -2.
    WriteLine(console, "AutoSave period is " + Decimal(shared.auto_save_period / kTicksPerSecond) +
                           " seconds. IdleTime is " + Decimal(shared.idle_time / kTicksPerSecond) +
                           " seconds.");
  }
  if (state.video_subst_on)
    WriteLine(console, "3d videomode will be substituted to " + Decimal(state.video_subst_mode));
  return result;
}

}  // namespace kase
