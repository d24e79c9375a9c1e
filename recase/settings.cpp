/*
 * Finds the settings files kase reads (class modes, word lists) and loads them into kase's tables.
 * FindIn is the one lookup in a directory, trying the exact name first and then a case-blind
 * match. FindSettingsFile searches the current directory, each PATH element, the program's own
 * directory, a personal directory and finally the installed data folder. FindAboveFolder and
 * FindNearestSettingsFile first walk up from a source file's folder, caching every answer in
 * FolderLookups. The loaders return an empty string on success and an error text otherwise.
 */
#include "recase/settings.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "casing/class_settings.h"
#include "casing/dictionary/word_file.h"
#include "casing/dos_text_file.h"
#include "casing/search_path.h"
#include "recase/host_files.h"

namespace recase {

namespace {

// stat follows links, so a link to a regular file counts; missing paths and directories give
// false.
bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Both sides go through kase::LowerTable byte by byte, so only the letters that table folds
// compare equal across case.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (kase::LowerTable(static_cast<uint8_t>(a[i])) !=
        kase::LowerTable(static_cast<uint8_t>(b[i])))
      return false;
  return true;
}

// A slash is added only when missing: ("a/", "w") and ("a", "w") both give "a/w", and an empty
// directory gives the bare name.
std::string Join(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/') path += '/';
  return path + std::string(name);
}

// An exact match returns without reading the directory. Among entries equal but for case, the
// smallest in byte order wins ("WORDS" before "Words"), so the result does not depend on readdir's
// order.
std::optional<std::string> FindIn(std::string_view directory, std::string_view name) {
  const std::string exact = Join(directory, name);
  if (IsRegularFile(exact)) return exact;
  DIR* dir = opendir(std::string(directory).c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* entry = readdir(dir)) {
    const std::string_view candidate = entry->d_name;
    if (EqualIgnoringAsciiCase(candidate, name) && (!found || candidate < *found) &&
        IsRegularFile(Join(directory, candidate)))
      found = std::string(candidate);
  }
  closedir(dir);
  if (!found) return std::nullopt;
  return Join(directory, *found);
}

}  // namespace

std::optional<std::string> FindSettingsFile(std::string_view name, std::string_view path_variable,
                                            std::string_view own_directory,
                                            std::string_view personal_directory) {
  // FindIn joins "." and the name into "./name"; substr(2) drops the "./".
  if (auto here = FindIn(".", name)) return here->substr(2);  // "words", as kase names it
  while (true) {
    // The last element has no colon: find gives npos and substr takes the rest, then the loop
    // ends.
    const std::size_t colon = path_variable.find(':');
    const std::string_view element = path_variable.substr(0, colon);
    // An empty element of PATH means the current directory, already searched.
    if (!element.empty())
      if (auto found = FindIn(element, name)) return found;
    if (colon == std::string_view::npos) break;
    path_variable.remove_prefix(colon + 1);
  }
  if (!own_directory.empty())
    if (auto beside = FindIn(own_directory, name)) return beside;
  if (!personal_directory.empty())
    if (auto personal = FindIn(personal_directory, name)) return personal;
  if (own_directory.empty()) return std::nullopt;
  // An installed recase: the default words in the data folder beside its own, as kase finds it.
  return FindIn(Join(own_directory, kase::kInstalledDataFolder), name);
}

std::string PersonalWordsInstead(std::string_view words_path, std::string_view own_directory,
                                 std::string_view personal_directory) {
  // Empty means no substitute: only a file found directly in the installed data folder qualifies,
  // so "own/data/words" does and "own/data/sub/words" does not.
  if (own_directory.empty() || personal_directory.empty()) return {};
  const std::string installed = Join(own_directory, kase::kInstalledDataFolder);
  // FindIn gives the folder as joined, then the name found there.
  if (!words_path.starts_with(installed) ||
      words_path.substr(installed.size()).find('/') != std::string_view::npos)
    return {};
  return Join(personal_directory, "words");
}

std::optional<std::string> FindInDirectory(std::string_view directory, std::string_view name) {
  return FindIn(directory, name);
}

std::optional<std::string> FindAboveFolder(std::string_view name, std::string_view folder,
                                           FolderLookups* lookups) {
  std::filesystem::path at(folder);
  // Misses are cached as well as hits, so a second file under the same folders repeats no
  // directory reads.
  for (;;) {
    std::optional<std::string> found;
    const std::pair<std::string, std::string> key(at.string(), name);
    // The default iterator is only taken when there is no cache and is never compared.
    auto cached = lookups != nullptr ? lookups->find(key) : FolderLookups::iterator();
    if (lookups != nullptr && cached != lookups->end()) {
      found = cached->second;
    } else {
      found = FindIn(key.first, name);
      if (lookups != nullptr) lookups->emplace(key, found);
    }
    if (found) return found;
    // The root ("/") has no relative path; its parent_path is itself, so the walk must stop there.
    if (!at.has_relative_path()) return std::nullopt;  // the root
    at = at.parent_path();
  }
}

std::optional<std::string> FindNearestSettingsFile(std::string_view name, std::string_view folder,
                                                   std::string_view path_variable,
                                                   std::string_view own_directory,
                                                   std::string_view personal_directory,
                                                   FolderLookups* lookups) {
  // A file in the source's folder or any folder above it wins over every place FindSettingsFile
  // searches.
  if (std::optional<std::string> found = FindAboveFolder(name, folder, lookups)) return found;
  if (lookups == nullptr)
    return FindSettingsFile(name, path_variable, own_directory, personal_directory);
  // Where kase looks is the same for every folder: looked up once (no folder is named "").
  const std::pair<std::string, std::string> key("", name);
  auto cached = lookups->find(key);
  if (cached == lookups->end())
    cached =
        lookups
            ->emplace(key, FindSettingsFile(name, path_variable, own_directory, personal_directory))
            .first;
  return cached->second;
}

// "src/./a.pas" in /w gives "/w/src"; for "dir/" the empty filename is dropped first, so /w/dir/
// gives "/w".
std::string FolderOfFile(std::string_view path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), error);
  // If absolute fails, the path is normalized as given, and a relative result stays relative.
  if (error) absolute = std::filesystem::path(path);
  absolute = absolute.lexically_normal();
  if (!absolute.has_filename()) absolute = absolute.parent_path();  // "dir/" names dir
  return absolute.parent_path().string();
}

std::string OwnDirectory() {
  std::vector<char> buffer(4096);
  for (;;) {
    // readlink writes no terminator and fills the buffer when truncated, so n equal to the size
    // means retry with a doubled buffer. The result keeps its trailing slash.
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) {
      std::string path(buffer.data(), static_cast<std::size_t>(n));
      const std::size_t slash = path.find_last_of('/');
      return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string LoadClassModes(const std::string& path, kase::ClassModeTable& modes) {
  HostFileSystem files;
  // errno is cleared so a failure that sets none gives the fixed message, not an old error.
  errno = 0;
  std::unique_ptr<kase::ByteSource> source = files.OpenRead(path);
  if (source == nullptr) return errno != 0 ? std::strerror(errno) : "cannot be opened";
  // Lines apply to a copy: on a read error `modes` stays as it was, whatever lines were already
  // read.
  kase::ClassModeTable read = modes;
  kase::DosTextReader reader(*source);
  kase::Text line;
  while (reader.NextLine(line))
    kase::ApplyClassSettingLine(line, read);
  if (reader.failed()) return "read error";
  modes = read;
  return {};
}

std::string LoadDictionary(const std::string& path, kase::WordLists& words) {
  HostFileSystem files;
  errno = 0;
  std::unique_ptr<kase::ByteSource> source = files.OpenRead(path);
  if (source == nullptr) return errno != 0 ? std::strerror(errno) : "cannot be opened";
  // Each outcome maps to a message; kRead gives the empty string that means success.
  switch (kase::ReadWords(*source, words)) {
    case kase::ReadWordsResult::kRead:
      return {};
    case kase::ReadWordsResult::kReadError:
      return "read error";
    case kase::ReadWordsResult::kListFull:
      return "more than 16380 words of one length";
    case kase::ReadWordsResult::kNoMemory:
      return "out of memory";
  }
  return {};
}

}  // namespace recase
