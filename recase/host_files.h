#pragma once
// The host's files as recase reads and rewrites them. A file is only ever replaced whole: the new
// contents go to a temporary file beside the target, which is renamed over it once every byte is
// written, so a reader sees the old file or the new one, never a part.

#include <sys/types.h>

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

// Replaces the contents of the file at `path` with `bytes`: through a symbolic link its target
// is replaced and the link stays; the permission bits (and the owner, where allowed) are kept.
// Refused, leaving everything as it was, when the file is read-only, is gone, or is no longer
// the version `read` describes. Empty on success, else the reason.
std::string ReplaceFileContents(const std::string& path, std::string_view bytes,
                                const FileIdentity& read);

// A file being written whole at `path` (created with the usual permissions when new); nothing
// appears at `path` until Commit succeeds.
class WholeFileWriter {
 public:
  static std::unique_ptr<WholeFileWriter> Create(const std::string& path, std::string& error);
  ~WholeFileWriter();
  WholeFileWriter(const WholeFileWriter&) = delete;
  WholeFileWriter& operator=(const WholeFileWriter&) = delete;

  bool Write(std::string_view bytes);
  struct Owner {
    uid_t user;
    gid_t group;
  };
  // Gives the file `mode` and `owner` (where the process may), closes it and renames it over the
  // target. Empty on success.
  std::string Commit(std::optional<mode_t> mode = std::nullopt,
                     std::optional<Owner> owner = std::nullopt);

 private:
  WholeFileWriter(std::string target, std::string temporary, int fd)
      : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd) {}

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  int write_error_ = 0;
};

// kase's file interface on host paths, for reading the settings files and writing a word file.
class HostFileSystem : public kase::FileSystem {
 public:
  std::optional<uint8_t> GetAttributes(std::string_view name) override;
  bool SetAttributes(std::string_view name, uint8_t attributes) override;
  std::optional<kase::FileStamp> Stamp(std::string_view name) override;
  std::unique_ptr<kase::ByteSource> OpenRead(std::string_view name) override;
  std::unique_ptr<kase::FileReplacement> Create(std::string_view name) override;
};

}  // namespace recase
