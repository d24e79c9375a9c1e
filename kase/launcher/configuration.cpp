#include "kase/launcher/configuration.h"

#include <array>
#include <limits>

#include "kase/dos_text_file.h"
#include "kase/search_path.h"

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

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Seconds to ticks. A tick count beyond 32 bits is held at the largest one: such a time is
// never reached anyway, and it keeps its sign.
int32_t SecondsToTicks(int32_t seconds) {
  int64_t ticks = int64_t{seconds} * kTicksPerSecond;
  if (ticks > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(ticks);
}

}  // namespace

std::vector<std::string> SplitArguments(std::span<const std::string> argv) {
  std::vector<std::string> words;
  for (const std::string& arg : argv) {
    std::string word;
    for (char c : arg) {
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
  std::size_t last = s.find_last_of("0123456789");
  if (last == std::string_view::npos) return {};
  std::size_t first = s.find_first_of("0123456789");
  int64_t value = 0;
  for (std::size_t i = first; i <= last; ++i) {
    if (!IsDigit(s[i])) return {};
    value = value * 10 + (s[i] - '0');
    if (value > std::numeric_limits<int32_t>::max()) return {};
  }
  return {true, static_cast<int32_t>(value)};
}

bool MatchClassKey(std::string_view s, std::string_view key, SyntaxClass syntax_class,
                   KaseState& state) {
  if (!s.starts_with(key)) return false;
  for (char c : s.substr(key.size())) {
    for (const ModeLetter& m : kModeLetters) {
      if (c == m.letter) {
        state.class_modes[syntax_class] = m.mode;
        return true;
      }
    }
  }
  return false;
}

bool ParseConfigLine(const Text& line, bool from_command_line, KaseState& state) {
  std::string_view rest = line.view();
  std::size_t start = rest.find_first_not_of(" \t");
  if (start == std::string_view::npos) return true;
  rest.remove_prefix(start);
  if (rest[0] == '-' || rest[0] == '/' || rest[0] == '\\') {
    rest.remove_prefix(1);
  } else if (from_command_line) {
    return false;
  }
  std::string s(rest);
  for (char& c : s)
    c = static_cast<char>(ToUpper866(static_cast<uint8_t>(c)));

  if (!s.empty() && (s[0] == ':' || s[0] == ';')) return true;
  if (s.starts_with("REM")) return true;
  for (const ClassKey& k : kClassKeys)
    if (MatchClassKey(s, k.key, k.syntax_class, state)) return true;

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
      result.exit_code = 4;
      return result;
    }
    DosTextReader reader(*source);
    Text line;
    while (reader.NextLine(line))
      ParseConfigLine(line, false, state);
  }

  for (const std::string& argument : arguments) {
    if (!ParseConfigLine(Text(argument), true, state)) {
      result.ide_command_line += ' ';
      result.ide_command_line += argument;
    }
  }

  const SharedState& shared = state.shared;
  if (shared.auto_save_on) {
    WriteLine(console, "AutoSave period is " + Decimal(shared.auto_save_period / kTicksPerSecond) +
                           " seconds. IdleTime is " + Decimal(shared.idle_time / kTicksPerSecond) +
                           " seconds.");
  }
  if (state.video_subst_on)
    WriteLine(console, "3d videomode will be substituted to " + Decimal(state.video_subst_mode));
  return result;
}

}  // namespace kase
