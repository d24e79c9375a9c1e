#include "ide/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/replace_file.h"

namespace ide {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

FileContents HostFiles::Read(const std::string& path) {
  // Opened without waiting, then looked at: only a regular file is edited, so a FIFO or a device
  // named as the file gives an error instead of a read that never ends.
  Fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return {errno == ENOENT ? ReadStatus::kMissing : ReadStatus::kFailed, {}};
  struct stat status {};
  if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return {ReadStatus::kFailed, {}};
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {ReadStatus::kFailed, {}};
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return {ReadStatus::kOk, std::move(bytes)};
}

WriteResult HostFiles::Write(const std::string& path, std::string_view bytes) {
  // Where the folder takes no new file but the file may be written, the only way left to save is
  // in place.
  const files::Status status =
      files::ReplaceFile(path, bytes, {files::ClosedFolder::kRewriteInPlace});
  if (!status.ok()) return {false, status.Message()};
  return {};
}

}  // namespace ide
