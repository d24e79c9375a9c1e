#pragma once
// The search path: the directories on which kase looks up bp.xxx, KASE.CFG and WORDS.

#include <string_view>

#include "kase/file_system.h"
#include "kase/text.h"

namespace kase {

// ".;" + PATH + ";" + the directory part of kase's own program path (up to and including its
// last "\" or ":"), cut at 255 characters.
Text BuildSearchPath(std::string_view path_value, std::string_view own_program_path);

// The path under which `file_name` exists as a file (not a directory or volume label): first the
// bare name, then each element of `directory_list` in turn. Empty when it exists nowhere.
Text FindOnSearchPath(std::string_view file_name, const Text& directory_list, FileSystem& files);

}  // namespace kase
