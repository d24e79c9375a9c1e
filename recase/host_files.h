#pragma once
// The host's files as recase reads and rewrites them. A file is only ever replaced whole, by the
// files library: a reader sees the old file or the new one, never a part.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "casing/file_system.h"

namespace recase {

// What identifies the version of a file that was read, to notice a change before replacing it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
};

struct ReadResult {
  std::string bytes;
  FileIdentity identity;
  std::string error;  // empty on success, else the reason (as strerror gives it)
};

// Reads the regular file at `path` (a link is followed) whole. Anything else (a directory, a
// FIFO, a device, a socket) is refused without waiting on it, and so is a file of more than
// `most_bytes` or one the memory cannot hold: only its size in memory is taken, never more.
ReadResult ReadWholeFile(const std::string& path,
                         uint64_t most_bytes = std::numeric_limits<uint64_t>::max());

// Reads from `fd` to its end (standard input); the same limits.
ReadResult ReadAll(int fd, uint64_t most_bytes = std::numeric_limits<uint64_t>::max());

// Replaces the file at `path` with `bytes`, whole, as the files library replaces a file
// (files/replace_file.h): through a symbolic link its target is replaced and the link stays; the
// permission bits (and the owner and group, where allowed) are kept; other hard links keep the old
// contents. Refused, leaving everything as it was, when the file is read-only, is gone, is no
// longer the version `read` describes, or its folder takes no new file. Empty on success, else
// the reason.
std::string ReplaceFileContents(const std::string& path, std::string_view bytes,
                                const FileIdentity& read);

// kase's file interface on host paths, for reading the settings files and writing a word file
// (replaced whole; refused where its folder takes no new file) under the lock for word files.
class HostFileSystem : public kase::FileSystem {
 public:
  std::optional<uint8_t> GetAttributes(std::string_view name) override;
  bool SetAttributes(std::string_view name, uint8_t attributes) override;
  std::optional<kase::FileStamp> Stamp(std::string_view name) override;
  std::unique_ptr<kase::ByteSource> OpenRead(std::string_view name) override;
  std::unique_ptr<kase::FileReplacement> Create(std::string_view name) override;
  kase::LockResult LockForChange(std::string_view name, std::chrono::milliseconds wait) override;
  bool CreateFolder(std::string_view name) override;
};

}  // namespace recase
