#pragma once
// recase's settings, from the same files kase reads: the class modes of KASE.CFG (its other
// settings mean nothing to recase and are passed over) and the dictionary `words`.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "casing/class_modes.h"
#include "casing/dictionary/word_lists.h"

namespace recase {

// Looks `name` up where kase looks for its files: the current directory, each directory of
// `path_variable` (colon-separated), `own_directory`, the user's own `personal_directory`
// (kase::PersonalDataFolder; none when empty), then the installed data folder beside
// `own_directory` (`own_directory`../lib/casewright). In each directory the name is matched
// without regard to ASCII case (the exact name first, else the first such entry in byte order).
// Only regular files count. The path found, or nullopt.
std::optional<std::string> FindSettingsFile(std::string_view name, std::string_view path_variable,
                                            std::string_view own_directory,
                                            std::string_view personal_directory);

// Where a change of the word file found at `words_path` is written instead: `personal_directory`
// + "words" when `words_path` lies in the installed data folder beside `own_directory` (the
// installed default, not the user's to change). Empty when changes go to `words_path` itself.
std::string PersonalWordsInstead(std::string_view words_path, std::string_view own_directory,
                                 std::string_view personal_directory);

// Looks `name` up in `directory` alone, matched as FindSettingsFile matches it.
std::optional<std::string> FindInDirectory(std::string_view directory, std::string_view name);

// What was found in each folder, so that a tree's files look each folder up once.
using FolderLookups = std::map<std::pair<std::string, std::string>, std::optional<std::string>>;

// Looks `name` up beside the code: in `folder` (an absolute path), then in each folder above it
// up to the root, the nearest first. `lookups`, when given, keeps what each folder held (for a
// run that does not expect the folders to change).
std::optional<std::string> FindAboveFolder(std::string_view name, std::string_view folder,
                                           FolderLookups* lookups = nullptr);

// FindAboveFolder, then where FindSettingsFile looks.
std::optional<std::string> FindNearestSettingsFile(std::string_view name, std::string_view folder,
                                                   std::string_view path_variable,
                                                   std::string_view own_directory,
                                                   std::string_view personal_directory,
                                                   FolderLookups* lookups = nullptr);

// The absolute folder a file's name lies in ("src/a.pas" in /w gives "/w/src"), by the names
// alone: links are not followed.
std::string FolderOfFile(std::string_view path);

// The directory recase itself was started from ("" when unknown).
std::string OwnDirectory();

// Applies every line of the configuration file at `path` to `modes` as kase does. Empty on
// success, else the reason.
std::string LoadClassModes(const std::string& path, kase::ClassModeTable& modes);

// Loads the word file at `path` into `words`, by kase's reading rules. Empty on success, else
// the reason.
std::string LoadDictionary(const std::string& path, kase::WordLists& words);

}  // namespace recase
