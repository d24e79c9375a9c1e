#include "recase/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "casing/host_file_replacement.h"
#include "casing/host_file_stamp.h"
#include "files/replace_file.h"

namespace recase {

namespace {

std::string Reason(int error) {
  return std::strerror(error);
}

bool SameVersion(const struct stat& now, const FileIdentity& read) {
  return now.st_dev == read.device && now.st_ino == read.inode && now.st_size == read.size &&
         now.st_mtim.tv_sec == read.modified.tv_sec && now.st_mtim.tv_nsec == read.modified.tv_nsec;
}

class HostByteSource : public kase::ByteSource {
 public:
  explicit HostByteSource(int fd) : fd_(fd) {}
  ~HostByteSource() override { close(fd_); }
  long Read(std::span<uint8_t> out) override {
    for (;;) {
      const ssize_t n = read(fd_, out.data(), out.size());
      if (n >= 0 || errno != EINTR) return n < 0 ? -1 : static_cast<long>(n);
    }
  }

 private:
  int fd_;
};

constexpr const char* kTooLarge = "too large for the memory there is";

// Reads the rest of `fd` into result.bytes, whose room (its size) is filled in place; what
// comes beyond it (a file that grew, a pipe) is appended in pieces, up to `most_bytes` in all.
void ReadInto(int fd, uint64_t most_bytes, ReadResult& result) {
  std::string& bytes = result.bytes;
  std::size_t have = 0;
  try {
    for (;;) {
      if (have == bytes.size()) {
        char piece[1 << 16];
        const ssize_t n = read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          result.error = Reason(errno);
          break;
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<uint64_t>(n) > most_bytes) {
          result.error = kTooLarge;
          break;
        }
        bytes.append(piece, static_cast<std::size_t>(n));
        have = bytes.size();
        continue;
      }
      const ssize_t n = read(fd, bytes.data() + have, bytes.size() - have);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result.error = Reason(errno);
        break;
      }
      if (n == 0) break;
      have += static_cast<std::size_t>(n);
    }
  } catch (const std::bad_alloc&) {
    result.error = kTooLarge;
  }
  if (!result.error.empty()) {
    std::string().swap(bytes);
    return;
  }
  bytes.resize(have);
}

// Makes room for the `size` bytes a regular file holds; false when memory is short.
bool MakeRoom(std::string& bytes, uint64_t size) {
  try {
    bytes.resize(static_cast<std::size_t>(size));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

ReadResult ReadWholeFile(const std::string& path, uint64_t most_bytes) {
  ReadResult result;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused just below.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  if (fd < 0) {
    // A socket cannot be opened at all: say what it is rather than why the open failed.
    const int error = errno;
    const bool special =
        stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    result.error = special ? "not a regular file" : Reason(error);
    return result;
  }
  if (fstat(fd, &st) != 0) {
    result.error = Reason(errno);
  } else if (S_ISDIR(st.st_mode)) {
    result.error = Reason(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    result.error = "not a regular file";
  } else if (static_cast<uint64_t>(st.st_size) > most_bytes) {
    result.error = kTooLarge;
  } else if (fcntl(fd, F_SETFL, 0) != 0) {
    result.error = Reason(errno);
  }
  if (!result.error.empty()) {
    close(fd);
    return result;
  }
  result.identity = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  if (!MakeRoom(result.bytes, static_cast<uint64_t>(st.st_size)))
    result.error = kTooLarge;
  else
    ReadInto(fd, most_bytes, result);
  close(fd);
  return result;
}

ReadResult ReadAll(int fd, uint64_t most_bytes) {
  ReadResult result;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    const uint64_t left = at >= 0 && at < st.st_size ? static_cast<uint64_t>(st.st_size - at) : 0;
    if (left > most_bytes || !MakeRoom(result.bytes, left)) {
      result.error = kTooLarge;
      return result;
    }
  }
  ReadInto(fd, most_bytes, result);
  return result;
}

std::string ReplaceFileContents(const std::string& path, std::string_view bytes,
                                const FileIdentity& read) {
  // Gone or changed since it was read: left as it is (a vanished file is not brought back).
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Reason(errno);
  if (!SameVersion(st, read)) return "changed while it was being re-cased; left as it is";
  files::Replacement replacement = files::Replacement::Begin(path);
  replacement.Write(bytes);
  if (!replacement.ok()) return replacement.status().Message();
  if (stat(replacement.target().c_str(), &st) != 0) return Reason(errno);
  if (!SameVersion(st, read)) return "changed while it was being re-cased; left as it is";
  return replacement.Commit().Message();
}

std::optional<uint8_t> HostFileSystem::GetAttributes(std::string_view name) {
  struct stat st;
  if (stat(std::string(name).c_str(), &st) != 0) return std::nullopt;
  uint8_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= kase::kAttrDirectory;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= kase::kAttrReadOnly;
  return attributes;
}

bool HostFileSystem::SetAttributes(std::string_view, uint8_t) {
  return false;  // recase never changes a file's permissions on its own
}

std::optional<kase::FileStamp> HostFileSystem::Stamp(std::string_view name) {
  return kase::StampOfRegularFile(std::string(name));
}

std::unique_ptr<kase::ByteSource> HostFileSystem::OpenRead(std::string_view name) {
  // Only a regular file is read, and the open never waits (a FIFO with no writer).
  const int fd = open(std::string(name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, O_RDONLY) != 0) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<HostByteSource>(fd);
}

std::unique_ptr<kase::FileReplacement> HostFileSystem::Create(std::string_view name) {
  return kase::ReplaceHostFile(std::string(name), files::ClosedFolder::kRefuse);
}

kase::LockResult HostFileSystem::LockForChange(std::string_view name,
                                               std::chrono::milliseconds wait) {
  return kase::LockHostFile(std::string(name), wait);
}

bool HostFileSystem::CreateFolder(std::string_view name) {
  const std::string path(name);
  for (std::size_t end = 1; end <= path.size(); ++end) {
    if (end < path.size() && path[end] != '/') continue;
    if (path[end - 1] == '/') continue;  // a doubled separator
    // An existing folder (or anything else) on the way is left to the check at the end.
    if (mkdir(path.substr(0, end).c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace recase
