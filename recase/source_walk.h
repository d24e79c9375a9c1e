#pragma once
// The files recase works on: the files named, and the Pascal sources found by walking the
// directories named.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace recase {

// True for the names of Pascal sources: .pas .pp .p .inc .lpr .dpr .dpk, in any letter case.
bool IsPascalSource(std::string_view name);

struct SourceList {
  std::vector<std::string> files;   // in path order: each argument in turn, directories sorted
  std::vector<std::string> errors;  // "PATH: reason" for each path that could not be taken
};

// A named file is taken whatever its name. A named directory is walked depth first, entries in
// byte order; directories whose names start with "." are skipped; symbolic links are followed,
// but no directory is entered twice, so a loop is walked once. A file reached again (the same
// device and inode: named twice, or through a link) is taken only the first time.
SourceList CollectSources(std::span<const std::string> paths);

}  // namespace recase
