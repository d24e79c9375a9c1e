#pragma once
// The IDE's command line: the file to edit is the first argument that is not a switch.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ide {

// `args` without the program name. Arguments starting with '-' are switches, which the IDE
// accepts and ignores; on this system '/' starts a path, so "/home/me/unit.pas" is a file.
// nullopt when no file is named.
std::optional<std::string> FileArgument(std::span<const std::string_view> args);

}  // namespace ide
