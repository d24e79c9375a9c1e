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

// The installed data folder of a program at `own_program_path` (DOS form), with its trailing
// "\\"; empty when the program's path has no directory part.
std::string InstalledDataFolder(std::string_view own_program_path);

// `search_path` with the installed data folder next to kase's own program path (DOS form)
// appended as its last element: it comes after everything else. Unchanged when the program's
// path has no directory part.
std::string AppendInstalledDataFolder(std::string search_path, std::string_view own_program_path);

// The user's own folder for words and KASE.CFG, in host form with a trailing "/":
// `xdg_config_home`/casewright/ when that is an absolute path, else `home`/.config/casewright/
// when that one is; empty when neither is (a relative one would depend on the current folder).
std::string PersonalDataFolder(std::string_view xdg_config_home, std::string_view home);

// `search_path` with `folder` (DOS form) appended as its last element; unchanged when `folder` is
// empty. The personal folder goes after kase's own folder and before the installed one.
std::string AppendFolder(std::string search_path, std::string_view folder);

// Where a change of the word file found at `words_path` is written instead of it: the user's own
// word file in `personal_folder` (DOS form) when `words_path` is the installed default beside
// the program at `own_program_path`, which is not the user's to change. Empty when changes go
// to `words_path` itself (or there is no personal folder).
std::string PersonalWordsInstead(std::string_view words_path, std::string_view own_program_path,
                                 std::string_view personal_folder);

// The path under which `file_name` exists as a file (not a directory or volume label): first the
// bare name, then each element of `directory_list` in turn. Empty when it exists nowhere.
std::string FindOnSearchPath(std::string_view file_name, std::string_view directory_list,
                             FileSystem& files);

}  // namespace kase
