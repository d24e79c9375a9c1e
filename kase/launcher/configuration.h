#pragma once
// kase's settings: the file KASE.CFG and the command line, one syntax. A key with an optional
// prefix ("-", "/" or "\", required on the command line) and a value.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "casing/file_system.h"
#include "kase/shared_state.h"
#include "casing/text.h"

namespace kase {

// The process's arguments as DOS gives them: the command tail split at runs of characters with
// codes up to 20h, no quoting.
std::vector<std::string> SplitArguments(std::span<const std::string> argv);

struct ExtractedNumber {
  bool valid = false;
  int32_t value = 0;
};
// The number between the first and the last decimal digit of `s`; valid when that stretch is all
// digits and fits a signed 32-bit value.
ExtractedNumber ExtractNumber(std::string_view s);

// On success sets state.class_modes[syntax_class] from the first N, L, U, C or D after the key.
bool MatchClassKey(std::string_view s, std::string_view key, SyntaxClass syntax_class,
                   KaseState& state);

// Applies one line of KASE.CFG or one argument; false when it was not recognised.
bool ParseConfigLine(const Text& line, bool from_command_line, KaseState& state);

struct ConfigurationResult {
  int exit_code = 0;             // 4 when KASE.CFG was found but could not be opened
  std::string ide_command_line;  // IdeCommandLine: " arg" for every argument not taken, whole
};

// Reads KASE.CFG (when found on `search_path`), then the arguments, and prints the report lines.
ConfigurationResult ReadConfiguration(FileSystem& files, std::string_view search_path,
                                      std::span<const std::string> arguments, KaseState& state,
                                      Console& console);

}  // namespace kase
