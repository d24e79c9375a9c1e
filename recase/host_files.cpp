#include "recase/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/replace_file.h"
#include "kase/host_file_replacement.h"
#include "kase/host_file_stamp.h"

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

}  // namespace

ReadResult ReadWholeFile(const std::string& path) {
  ReadResult result;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.error = Reason(errno);
    return result;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    result.error = S_ISDIR(st.st_mode) ? Reason(EISDIR) : Reason(errno);
    close(fd);
    return result;
  }
  result.identity = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  if (S_ISREG(st.st_mode)) result.bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = Reason(errno);
      result.bytes.clear();
      break;
    }
    if (n == 0) break;
    result.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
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

}  // namespace recase
