#include "ide/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <system_error>

namespace ide {
namespace {

// Longest run of symbolic links followed, as the kernel allows.
constexpr int kMaxLinkHops = 40;
// How much of the file's name its temporary file's name repeats (names hold 255 bytes).
constexpr std::size_t kTempNameStem = 200;

WriteResult Failed(int error) {
  return {false, std::strerror(error)};
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // false (errno set) when the close reports an error.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that `path` leads to once the symbolic links of its last component are followed;
// the path itself when it names nothing yet (a link that leads nowhere gives where it leads).
// nullopt with errno set when the way cannot be followed.
std::optional<std::string> FollowLinks(std::string path) {
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
      if (errno == ENOENT) return path;
      return std::nullopt;
    }
    if (!S_ISLNK(status.st_mode)) return path;
    std::string target(static_cast<std::size_t>(status.st_size) + 256, '\0');
    ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    target.resize(static_cast<std::size_t>(n));
    if (target.empty()) {
      errno = ENOENT;
      return std::nullopt;
    }
    path = target.front() == '/' || path.find('/') == std::string::npos
               ? target
               : DirectoryOf(path) + "/" + target;
  }
  errno = ELOOP;
  return std::nullopt;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The file's permission bits and, as far as the process may, its owner and group.
bool TakeOverAttributes(int fd, const struct stat& old) {
  struct stat now {};
  if (fstat(fd, &now) != 0) return false;
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
    // Only a privileged process may give a file away; the group alone may still be allowed.
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      int ignored = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
      (void)ignored;
    }
  }
  // After the owner: a change of owner clears the set-user-ID and set-group-ID bits.
  return fchmod(fd, old.st_mode & 07777) == 0;
}

std::string RandomSuffix() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::string suffix;
  for (int i = 0; i < 8; ++i)
    suffix += kLetters[random() % (sizeof kLetters - 1)];
  return suffix;
}

std::string TempNameStem(const std::string& target) {
  return DirectoryOf(target) + "/." + NameOf(target).substr(0, kTempNameStem) + ".";
}

// Gives the unnamed file `fd` a temporary name beside `target`; the name, or nullopt with
// errno set.
std::optional<std::string> NameUnnamedFile(int fd, const std::string& target) {
  const std::string proc_path = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = TempNameStem(target) + RandomSuffix();
    if (linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return name;
    if (errno == EEXIST) continue;
    // Without /proc, a privileged process can still name the descriptor directly.
    if (errno == ENOENT && linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return name;
    return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

// The last way to save where the directory takes no new file: over the old contents, then
// cut to length. Not all or nothing, but the file is writable and nothing else is.
WriteResult WriteInPlace(const std::string& target, std::string_view bytes) {
  Fd fd(open(target.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd.valid()) return Failed(errno);
  if (!WriteAll(fd.get(), bytes) || ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0 ||
      fsync(fd.get()) != 0 || !fd.Close()) {
    return Failed(errno);
  }
  return {};
}

// The new contents on their way: a file in the target's directory, unnamed where the file
// system allows it, named otherwise. A name it still has when it goes is removed with it.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile() {
    if (fd_ >= 0) close(fd_);
    if (!name_.empty()) unlink(name_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // false with errno set.
  bool Open(const std::string& target) {
    fd_ = open(DirectoryOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) return true;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    std::string pattern = TempNameStem(target) + "XXXXXX";
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) return false;
    name_ = pattern;
    // mkostemp gives 0600; a new file gets the bits that creating it would have given.
    const mode_t mask = umask(0);
    umask(mask);
    return fchmod(fd_, 0666 & ~mask) == 0;
  }
  int fd() const { return fd_; }
  // An unnamed file needs a name before it can be renamed into place.
  bool GiveName(const std::string& target) {
    if (!name_.empty()) return true;
    std::optional<std::string> name = NameUnnamedFile(fd_, target);
    if (!name) return false;
    name_ = *name;
    return true;
  }
  // false (errno set) when the close reports an error: some file systems refuse a write only
  // then.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }
  bool RenameOver(const std::string& target) {
    if (rename(name_.c_str(), target.c_str()) != 0) return false;
    name_.clear();
    return true;
  }

 private:
  int fd_ = -1;
  std::string name_;
};

// So that the rename, too, outlasts a crash of the system; a failure here changes nothing.
void SyncDirectory(const std::string& dir) {
  Fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) fsync(fd.get());
}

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
  std::optional<std::string> target = FollowLinks(path);
  if (!target) return Failed(errno);
  struct stat old {};
  const bool exists = stat(target->c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return Failed(errno);
  if (exists && !S_ISREG(old.st_mode)) return {false, "not a regular file"};
  // A rename could replace a file that may not be written; the file's own permission decides.
  if (exists && faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0) return Failed(errno);

  TempFile temp;
  if (!temp.Open(*target)) {
    const int error = errno;
    if ((error == EACCES || error == EPERM) && exists) return WriteInPlace(*target, bytes);
    return Failed(error);
  }
  if (!WriteAll(temp.fd(), bytes) || (exists && !TakeOverAttributes(temp.fd(), old)) ||
      fsync(temp.fd()) != 0 || !temp.GiveName(*target) || !temp.Close() ||
      !temp.RenameOver(*target)) {
    return Failed(errno);
  }
  SyncDirectory(DirectoryOf(*target));
  return {};
}

}  // namespace ide
