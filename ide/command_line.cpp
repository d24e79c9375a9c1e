#include "ide/command_line.h"

namespace ide {

std::optional<std::string> FileArgument(std::span<const std::string_view> args) {
  for (std::string_view arg : args) {
    if (arg.empty() || arg.front() == '-') continue;
    return std::string(arg);
  }
  return std::nullopt;
}

}  // namespace ide
