#pragma once
// The stamp of a host file as stat() describes it, for the file systems that work on the host's
// own files (kase's view through the machine, and recase's).

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include "casing/file_system.h"

namespace kase {

inline FileStamp StampOfStat(const struct stat& st) {
  FileStamp stamp;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = static_cast<uint64_t>(st.st_size);
  stamp.modified_ns = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  stamp.changed_ns = int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec;
  return stamp;
}

// The stamp of the regular file at the host path `path`; nullopt when there is none.
inline std::optional<FileStamp> StampOfRegularFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return StampOfStat(st);
}

}  // namespace kase
