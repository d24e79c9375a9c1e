#pragma once
// The search path: the directories on which kase (and tools that find files as kase does)
// looks up bp.xxx, KASE.CFG and WORDS.
// Paths are kept whole: a host path cut short would name a different file.

#include <string>
#include <string_view>

#include "casing/file_system.h"

namespace kase {

// ".;" + PATH + ";" + the directory part of kase's own program path (up to and including its
// last "\" or ":"), however long PATH is.
std::string BuildSearchPath(std::string_view path_value, std::string_view own_program_path);

// Where an installed tree keeps bp.xxx and the default words: beside the programs' own folder,
// as bin/../lib/casewright, so that a tree moved as a whole still finds them. Host form; the
// install rules put the files there.
inline constexpr std::string_view kInstalledDataFolder = "../lib/casewright/";

// `search_path` with the installed data folder next to kase's own program path (DOS form)
// appended as its last element: it comes after everything else. Unchanged when the program's
// path has no directory part.
std::string AppendInstalledDataFolder(std::string search_path, std::string_view own_program_path);

// The path under which `file_name` exists as a file (not a directory or volume label): first the
// bare name, then each element of `directory_list` in turn. Empty when it exists nowhere.
std::string FindOnSearchPath(std::string_view file_name, std::string_view directory_list,
                             FileSystem& files);

}  // namespace kase
