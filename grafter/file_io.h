#pragma once
// The system calls through which grafter reads, writes and replaces files, behind one interface so
// that tests can make any of them fail at a chosen place. Each call behaves as the system call of
// the same purpose: it returns what that call returns and leaves its error in errno.

#include <sys/types.h>

#include <cstdint>
#include <span>

namespace grafter {

class FileIo {
 public:
  virtual ~FileIo() = default;
  // pread
  virtual ssize_t ReadAt(int descriptor, std::span<uint8_t> out, int64_t position) const;
  // pwrite
  virtual ssize_t WriteAt(int descriptor, std::span<const uint8_t> in, int64_t position) const;
  // copy_file_range between two positions
  virtual ssize_t CopyRange(int from, int64_t from_position, int to, int64_t to_position,
                            std::size_t count) const;
  // sync_file_range, starting the write-back of a range without waiting for it
  virtual int StartWriteBack(int descriptor, int64_t position, int64_t count) const;
  // fsync
  virtual int Sync(int descriptor) const;
  // close
  virtual int Close(int descriptor) const;
  // renameat, within one folder
  virtual int RenameAt(int folder, const char* from, const char* to) const;
};

// The real system calls.
const FileIo& SystemIo();

}  // namespace grafter
