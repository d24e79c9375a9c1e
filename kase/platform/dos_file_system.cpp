#include "kase/platform/dos_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "casing/host_file_stamp.h"

namespace kase {

namespace {

using machine::UniqueFd;

class FdSource : public ByteSource {
 public:
  explicit FdSource(UniqueFd fd) : fd_(std::move(fd)) {}
  long Read(std::span<uint8_t> out) override {
    for (;;) {
      ssize_t n = read(fd_.get(), out.data(), out.size());
      if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
  }

 private:
  UniqueFd fd_;
};

bool WriteAll(int fd, std::span<const uint8_t> bytes, off_t offset = -1) {
  while (!bytes.empty()) {
    ssize_t n = offset < 0 ? write(fd, bytes.data(), bytes.size())
                           : pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    if (offset >= 0) offset += n;
  }
  return true;
}

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// New contents get a name of this form beside the target only for the moment before they
// replace it: ".kase-words-PID-N".
constexpr std::string_view kFreshPrefix = ".kase-words-";

std::string FreshNameBeside(const std::string& target, int attempt) {
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, "/%s%d-%d", kFreshPrefix.data(), static_cast<int>(getpid()),
                attempt);
  return DirectoryOf(target) + suffix;
}

// A process killed in that moment leaves its name behind; the next save in the folder removes
// the names of processes that no longer run.
void RemoveNamesOfEndedSaves(const std::string& directory) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with(kFreshPrefix)) continue;
    int pid = 0, attempt = 0;
    char end = 0;
    if (std::sscanf(entry->d_name + kFreshPrefix.size(), "%d-%d%c", &pid, &attempt, &end) != 2)
      continue;
    if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

// The new contents are written to a file with no name, which gets one only to replace the target
// once everything is written and on disk: a kill at any point before leaves nothing behind.
class UnnamedReplacement : public FileReplacement {
 public:
  UnnamedReplacement(std::string target, UniqueFd fd)
      : target_(std::move(target)), fd_(std::move(fd)) {}
  bool Write(std::span<const uint8_t> bytes) override {
    ok_ = ok_ && WriteAll(fd_.get(), bytes);
    return ok_;
  }
  bool Commit() override {
    if (!ok_ || fsync(fd_.get()) != 0) return false;
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string named = FreshNameBeside(target_, attempt);
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        if (errno == EEXIST) continue;
        return false;
      }
      if (rename(named.c_str(), target_.c_str()) == 0) return true;
      unlink(named.c_str());
      return false;
    }
    return false;
  }

 private:
  std::string target_;
  UniqueFd fd_;
  bool ok_ = true;
};

// Where the file system takes no unnamed files: a named one, removed unless it replaced the target.
class NamedReplacement : public FileReplacement {
 public:
  NamedReplacement(std::string target, std::string temporary, UniqueFd fd)
      : target_(std::move(target)), temporary_(std::move(temporary)), fd_(std::move(fd)) {}
  ~NamedReplacement() override {
    if (!committed_) unlink(temporary_.c_str());
  }
  bool Write(std::span<const uint8_t> bytes) override {
    ok_ = ok_ && WriteAll(fd_.get(), bytes);
    return ok_;
  }
  bool Commit() override {
    if (!ok_ || fsync(fd_.get()) != 0 || close(fd_.Release()) != 0) return false;
    committed_ = rename(temporary_.c_str(), target_.c_str()) == 0;
    return committed_;
  }

 private:
  std::string target_;
  std::string temporary_;
  UniqueFd fd_;
  bool ok_ = true;
  bool committed_ = false;
};

// Where the directory takes no new file but the file itself may be written: the file is
// rewritten in place. Its room is claimed before the first byte changes, so a full disk leaves
// it as it was.
class InPlaceReplacement : public FileReplacement {
 public:
  explicit InPlaceReplacement(UniqueFd fd) : fd_(std::move(fd)) {}
  bool Write(std::span<const uint8_t> bytes) override {
    contents_.insert(contents_.end(), bytes.begin(), bytes.end());
    return true;
  }
  bool Commit() override {
    const auto size = static_cast<off_t>(contents_.size());
    int reserved = size == 0 ? 0 : posix_fallocate(fd_.get(), 0, size);
    if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) return false;
    return WriteAll(fd_.get(), contents_, 0) && ftruncate(fd_.get(), size) == 0 &&
           fsync(fd_.get()) == 0;
  }

 private:
  UniqueFd fd_;
  std::vector<uint8_t> contents_;
};

}  // namespace

std::optional<uint8_t> DosFileSystem::GetAttributes(std::string_view name) {
  return files_.GetAttributes(name);
}

bool DosFileSystem::SetAttributes(std::string_view name, uint8_t attributes) {
  return files_.SetAttributes(name, attributes) == 0;
}

std::optional<FileStamp> DosFileSystem::Stamp(std::string_view name) {
  machine::HostPath where = files_.Resolve(name);
  if (!where.ok()) return std::nullopt;
  return StampOfRegularFile(where.path);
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

  // A symbolic link stays a link: the file it points to is the one replaced. Only a regular
  // file is ever replaced: a device or a FIFO stays what it is.
  std::string target = where.path;
  struct stat st;
  const bool exists = stat(where.path.c_str(), &st) == 0;
  mode_t mode = 0666;
  if (exists) {
    if (!S_ISREG(st.st_mode)) return nullptr;
    char real[PATH_MAX];
    if (realpath(where.path.c_str(), real) == nullptr) return nullptr;
    target = real;
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode &= ~mask;
  }
  // The new file keeps the old one's mode and, where this process may, its owner.
  auto take_over = [&](int fd) {
    if (fchmod(fd, mode) != 0) return false;
    if (exists && fchown(fd, st.st_uid, st.st_gid) != 0 && errno != EPERM) return false;
    return true;
  };

  const std::string directory = DirectoryOf(target);
  RemoveNamesOfEndedSaves(directory);
  UniqueFd unnamed(open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (unnamed.valid()) {
    if (!take_over(unnamed.get())) return nullptr;
    return std::make_unique<UnnamedReplacement>(target, std::move(unnamed));
  }
  const int error = errno;
  if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) {
    std::string temporary;
    UniqueFd named;
    for (int attempt = 0; attempt < 100 && !named.valid(); ++attempt) {
      temporary = FreshNameBeside(target, attempt);
      named.Reset(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      if (!named.valid() && errno != EEXIST) return nullptr;
    }
    if (!named.valid()) return nullptr;
    if (!take_over(named.get())) {
      unlink(temporary.c_str());
      return nullptr;
    }
    return std::make_unique<NamedReplacement>(target, std::move(temporary), std::move(named));
  }
  if (exists && (error == EACCES || error == EPERM)) {
    UniqueFd in_place(open(target.c_str(), O_WRONLY | O_CLOEXEC));
    if (in_place.valid()) return std::make_unique<InPlaceReplacement>(std::move(in_place));
  }
  return nullptr;
}

}  // namespace kase
