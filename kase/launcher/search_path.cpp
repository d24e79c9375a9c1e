#include "kase/launcher/search_path.h"

#include <string>

namespace kase {

namespace {

bool IsPlainFile(FileSystem& files, std::string_view candidate) {
  std::optional<uint8_t> attributes = files.GetAttributes(candidate);
  return attributes && (*attributes & (kAttrDirectory | kAttrVolumeLabel)) == 0;
}

}  // namespace

Text BuildSearchPath(std::string_view path_value, std::string_view own_program_path) {
  std::size_t cut = own_program_path.find_last_of("\\:");
  std::string_view own_directory =
      cut == std::string_view::npos ? std::string_view() : own_program_path.substr(0, cut + 1);
  return Text(".;") + path_value + ";" + own_directory;
}

Text FindOnSearchPath(std::string_view file_name, const Text& directory_list, FileSystem& files) {
  if (IsPlainFile(files, file_name)) return Text(file_name);
  std::string_view rest = directory_list.view();
  while (!rest.empty()) {
    std::size_t end = rest.find(';');
    std::string_view element = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);

    std::string candidate(element);
    if (candidate.empty() || (candidate.back() != ':' && candidate.back() != '\\'))
      candidate += '\\';
    candidate += file_name;
    // A candidate that does not fit a text would be found under a cut name: skip it.
    if (candidate.size() > Text::kMaxLength) continue;
    if (IsPlainFile(files, candidate)) return Text(candidate);
  }
  return Text();
}

}  // namespace kase
