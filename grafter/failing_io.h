#pragma once
// Test support: file calls that fail at chosen file positions or steps, otherwise the real ones.

#include <unistd.h>

#include <cerrno>

#include "grafter/file_io.h"

namespace grafter::testing {

class FailingIo : public FileIo {
 public:
  int64_t read_fails_at = -1;   // a read or copy from a range holding this position fails (EIO)
  int64_t write_fails_at = -1;  // a write or copy into a range holding it fails (ENOSPC)
  // Syncing is only pretended: whether bytes reach the disk cannot be seen from a test, and
  // real syncs would make runs on large files slow.
  bool sync_fails = false;
  bool close_fails = false;  // the descriptor is closed all the same
  bool rename_fails = false;

  ssize_t ReadAt(int descriptor, std::span<uint8_t> out, int64_t position) const override {
    if (Covers(read_fails_at, position, out.size())) return Failure(EIO);
    return FileIo::ReadAt(descriptor, out, position);
  }
  ssize_t WriteAt(int descriptor, std::span<const uint8_t> in, int64_t position) const override {
    if (Covers(write_fails_at, position, in.size())) return Failure(ENOSPC);
    return FileIo::WriteAt(descriptor, in, position);
  }
  ssize_t CopyRange(int from, int64_t from_position, int to, int64_t to_position,
                    std::size_t count) const override {
    if (Covers(read_fails_at, from_position, count)) return Failure(EIO);
    if (Covers(write_fails_at, to_position, count)) return Failure(ENOSPC);
    return FileIo::CopyRange(from, from_position, to, to_position, count);
  }
  int Sync(int descriptor) const override {
    static_cast<void>(descriptor);
    return sync_fails ? static_cast<int>(Failure(EIO)) : 0;
  }
  int Close(int descriptor) const override {
    const int result = FileIo::Close(descriptor);
    return close_fails ? static_cast<int>(Failure(EIO)) : result;
  }
  int RenameAt(int folder, const char* from, const char* to) const override {
    return rename_fails ? static_cast<int>(Failure(EXDEV)) : FileIo::RenameAt(folder, from, to);
  }

 private:
  static bool Covers(int64_t at, int64_t position, std::size_t count) {
    return at >= 0 && at >= position && at < position + static_cast<int64_t>(count);
  }
  static ssize_t Failure(int error) {
    errno = error;
    return -1;
  }
};

}  // namespace grafter::testing
