#include "grafter/file_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace grafter {

ssize_t FileIo::ReadAt(int descriptor, std::span<uint8_t> out, int64_t position) const {
  return ::pread(descriptor, out.data(), out.size(), position);
}

ssize_t FileIo::WriteAt(int descriptor, std::span<const uint8_t> in, int64_t position) const {
  return ::pwrite(descriptor, in.data(), in.size(), position);
}

ssize_t FileIo::CopyRange(int from, int64_t from_position, int to, int64_t to_position,
                          std::size_t count) const {
  off64_t from_offset = from_position;
  off64_t to_offset = to_position;
  return ::copy_file_range(from, &from_offset, to, &to_offset, count, 0);
}

int FileIo::StartWriteBack(int descriptor, int64_t position, int64_t count) const {
  return ::sync_file_range(descriptor, position, count, SYNC_FILE_RANGE_WRITE);
}

int FileIo::Sync(int descriptor) const {
  return ::fsync(descriptor);
}

int FileIo::Close(int descriptor) const {
  return ::close(descriptor);
}

int FileIo::RenameAt(int folder, const char* from, const char* to) const {
  return ::renameat(folder, from, folder, to);
}

const FileIo& SystemIo() {
  static const FileIo io;
  return io;
}

}  // namespace grafter
