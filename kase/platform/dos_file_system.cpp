#include "kase/platform/dos_file_system.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

namespace kase {

namespace {

class FdSource : public ByteSource {
 public:
  explicit FdSource(machine::UniqueFd fd) : fd_(std::move(fd)) {}
  long Read(std::span<uint8_t> out) override {
    for (;;) {
      ssize_t n = read(fd_.get(), out.data(), out.size());
      if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
  }

 private:
  machine::UniqueFd fd_;
};

// Writes into a temporary file in the target's directory and renames it over the target.
class AtomicReplacement : public FileReplacement {
 public:
  AtomicReplacement(std::string target, std::string temporary, int fd)
      : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd) {}
  ~AtomicReplacement() override {
    if (fd_ >= 0) close(fd_);
    if (!committed_) unlink(temporary_.c_str());
  }
  bool Write(std::span<const uint8_t> bytes) override {
    while (ok_ && !bytes.empty()) {
      ssize_t n = write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        ok_ = false;
      else
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return ok_;
  }
  bool Commit() override {
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) ok_ = false;
    if (ok_ && rename(temporary_.c_str(), target_.c_str()) == 0) committed_ = true;
    return committed_;
  }

 private:
  std::string target_;
  std::string temporary_;
  int fd_;
  bool ok_ = true;
  bool committed_ = false;
};

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::optional<uint8_t> DosFileSystem::GetAttributes(std::string_view name) {
  return files_.GetAttributes(name);
}

bool DosFileSystem::SetAttributes(std::string_view name, uint8_t attributes) {
  return files_.SetAttributes(name, attributes) == 0;
}

std::unique_ptr<ByteSource> DosFileSystem::OpenRead(std::string_view name) {
  machine::OpenedFile file = files_.OpenForReading(name);
  if (!file.ok()) return nullptr;
  return std::make_unique<FdSource>(std::move(file.fd));
}

std::unique_ptr<FileReplacement> DosFileSystem::Create(std::string_view name) {
  machine::HostPath where = files_.ResolveForCreate(name);
  if (!where.ok()) return nullptr;
  // A file marked read-only, or a directory, cannot be created over: the DOS mark decides.
  std::optional<uint8_t> attributes = files_.GetAttributes(name);
  if (attributes && (*attributes & (machine::kAttrReadOnly | machine::kAttrDirectory)))
    return nullptr;

  // A symbolic link stays a link: the file it points to is the one replaced.
  std::string target = where.path;
  mode_t mode = 0666;
  struct stat st;
  if (stat(where.path.c_str(), &st) == 0) {
    char real[PATH_MAX];
    if (realpath(where.path.c_str(), real) == nullptr) return nullptr;
    target = real;
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode &= ~mask;
  }
  std::string temporary = DirectoryOf(target) + "/.kase-words-XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (fchmod(fd, mode) != 0) {
    close(fd);
    unlink(temporary.c_str());
    return nullptr;
  }
  return std::make_unique<AtomicReplacement>(target, temporary, fd);
}

}  // namespace kase
