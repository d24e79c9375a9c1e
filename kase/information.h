#pragma once
// What `kase --help` and `kase --version` print. They answer before the IDE is looked for, so
// they work where kase could not start it.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kase {

// The text to print when the first argument asks for information (--help, --version), or nullopt
// when kase is to run.
std::optional<std::string> InformationRequested(std::span<const std::string> arguments,
                                                std::string_view version);

}  // namespace kase
