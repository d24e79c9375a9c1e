/*
 * Builds semicolon-separated directory lists and looks files up along them. BuildSearchPath starts
 * a list as ".;PATH;own directory", and AppendFolder and AppendInstalledDataFolder each add one
 * element at the end, so the order of those calls sets the search order. FindOnSearchPath walks
 * such a list, trying the bare name first, and returns the first candidate that exists and is
 * neither a directory nor a volume label. PersonalDataFolder picks the user's folder in host form,
 * and PersonalWordsInstead uses the installed folder to decide where word changes are written.
 */
#include "casing/search_path.h"

#include <utility>

namespace kase {

namespace {

std::string_view DirectoryPart(std::string_view program_path) {
  // The cut is at the last "\" or ":", so "C:KASE.EXE" gives "C:" and a name with neither gives an
  // empty part.
  std::size_t cut = program_path.find_last_of("\\:");
  return cut == std::string_view::npos ? std::string_view() : program_path.substr(0, cut + 1);
}

bool IsPlainFile(FileSystem& files, std::string_view candidate) {
  std::optional<uint8_t> attributes = files.GetAttributes(candidate);
  // A missing file (no attributes) and a directory or volume label both count as not found; other
  // bits such as read-only do not matter.
  return attributes && (*attributes & (kAttrDirectory | kAttrVolumeLabel)) == 0;
}

}  // namespace

std::string BuildSearchPath(std::string_view path_value, std::string_view own_program_path) {
  std::string list = ".;";
  list += path_value;
  list += ';';
  list += DirectoryPart(own_program_path);
  return list;
}

std::string InstalledDataFolder(std::string_view own_program_path) {
  std::string_view own_directory = DirectoryPart(own_program_path);
  if (own_directory.empty()) return {};
  std::string folder(own_directory);
  // The host-form constant is turned into DOS form: "C:\KASE\" becomes
  // "C:\KASE\..\lib\casewright\".
  for (char c : kInstalledDataFolder)
    folder += c == '/' ? '\\' : c;
  return folder;
}

std::string AppendInstalledDataFolder(std::string search_path, std::string_view own_program_path) {
  return AppendFolder(std::move(search_path), InstalledDataFolder(own_program_path));
}

std::string PersonalDataFolder(std::string_view xdg_config_home, std::string_view home) {
  std::string folder;
  // Only an absolute value is taken; a relative XDG_CONFIG_HOME falls through to HOME, and a
  // relative HOME gives empty.
  if (xdg_config_home.starts_with('/'))
    folder = xdg_config_home;
  else if (home.starts_with('/'))
    folder = std::string(home) + (home.ends_with('/') ? "" : "/") + ".config";
  else
    return {};
  if (!folder.ends_with('/')) folder += '/';
  return folder + "casewright/";
}

std::string AppendFolder(std::string search_path, std::string_view folder) {
  if (folder.empty()) return search_path;
  search_path += ';';
  search_path += folder;
  return search_path;
}

std::string PersonalWordsInstead(std::string_view words_path, std::string_view own_program_path,
                                 std::string_view personal_folder) {
  const std::string installed = InstalledDataFolder(own_program_path);
  // This is an exact string comparison, so only the spelling InstalledDataFolder produces plus
  // "words" is redirected.
  if (personal_folder.empty() || installed.empty() || words_path != installed + "words") return {};
  std::string personal(personal_folder);
  // A personal folder without a trailing "\", such as "\h\c", still gives "\h\c\words".
  if (!personal.ends_with('\\')) personal += '\\';
  return personal + "words";
}

std::string FindOnSearchPath(std::string_view file_name, std::string_view directory_list,
                             FileSystem& files) {
  if (IsPlainFile(files, file_name)) return std::string(file_name);
  std::string_view rest = directory_list;
  while (!rest.empty()) {
    std::size_t end = rest.find(';');
    std::string_view element = rest.substr(0, end);
    // When no ";" is left the walk ends after this element, so a trailing ";" adds no empty
    // element, while a leading or doubled ";" does.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);

    std::string candidate(element);
    // An empty element becomes "\", the root; an element ending in ":" or "\" gets no extra
    // separator, so "D:" gives "D:bp.xxx".
    if (candidate.empty() || (candidate.back() != ':' && candidate.back() != '\\'))
      candidate += '\\';
    candidate += file_name;
    if (IsPlainFile(files, candidate)) return candidate;
  }
  return {};
}

}  // namespace kase
