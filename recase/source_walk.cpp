#include "recase/source_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace recase {

namespace {

class Walker {
 public:
  explicit Walker(SourceList& out) : out_(out) {}

  void Take(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return Error(path, errno);
    if (S_ISDIR(st.st_mode)) return Walk(path, st);
    TakeFile(path, st);
  }

 private:
  // A file reached a second way (named twice, or through a link) is taken once: two workers
  // must not re-case it at the same time.
  void TakeFile(const std::string& path, const struct stat& st) {
    if (taken_.insert({st.st_dev, st.st_ino}).second) out_.files.push_back(path);
  }

  void Error(const std::string& path, int error) {
    out_.errors.push_back(path + ": " + std::strerror(error));
  }

  void Walk(const std::string& directory, const struct stat& st) {
    if (!entered_.insert({st.st_dev, st.st_ino}).second) return;  // seen: a loop or a second way
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return Error(directory, errno);
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    const std::string prefix = directory.back() == '/' ? directory : directory + "/";
    for (const std::string& name : names) {
      const std::string path = prefix + name;
      struct stat entry;
      if (stat(path.c_str(), &entry) != 0) {
        // A dangling link with a source's name is worth a word; other dead links are not.
        if (IsPascalSource(name)) Error(path, errno);
        continue;
      }
      if (S_ISDIR(entry.st_mode)) {
        if (name[0] != '.') Walk(path, entry);
      } else if (S_ISREG(entry.st_mode) && IsPascalSource(name)) {
        TakeFile(path, entry);
      }
    }
  }

  SourceList& out_;
  std::set<std::pair<dev_t, ino_t>> entered_;
  std::set<std::pair<dev_t, ino_t>> taken_;
};

}  // namespace

bool IsPascalSource(std::string_view name) {
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  for (const char* known : {"pas", "pp", "p", "inc", "lpr", "dpr", "dpk"})
    if (ext == known) return true;
  return false;
}

SourceList CollectSources(std::span<const std::string> paths) {
  SourceList out;
  Walker walker(out);
  for (const std::string& path : paths)
    walker.Take(path);
  return out;
}

}  // namespace recase
