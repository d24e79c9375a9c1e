#include "files/replace_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "files/file_lock.h"
#include "files/paths.h"
#include "files/temporary_names.h"

namespace files {

namespace {

constexpr int kNameAttempts = 100;

bool WriteAll(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return true;
}

int SyncRetrying(const CommitCalls& calls, int fd) {
  int result;
  do {
    result = calls.Sync(fd);
  } while (result != 0 && errno == EINTR);
  return result;
}

std::string ProcPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// An unnamed file can be given a name only through /proc (or, privileged, AT_EMPTY_PATH); where
// /proc is missing the new contents go to a named file from the start.
bool CanBeNamed(int fd) {
  struct stat st;
  return lstat(ProcPath(fd).c_str(), &st) == 0;
}

// The owner first: a change of owner clears the set-user-ID and set-group-ID bits, which the
// mode then puts back. An owner the process may not give leaves the file its own, with the
// group where the process is a member of it.
bool TakeOver(int fd, const struct stat& old) {
  struct stat now;
  if (fstat(fd, &now) != 0) return false;
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      fchown(fd, old.st_uid, old.st_gid) != 0) {
    if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // Neither: the file stays the writer's.
    }
  }
  return fchmod(fd, old.st_mode & 07777) == 0;
}

const CommitCalls& RealCalls() {
  static const CommitCalls calls;
  return calls;
}

}  // namespace

int CommitCalls::Sync(int descriptor) const {
  return ::fsync(descriptor);
}

int CommitCalls::RenameAt(int folder, const char* from, const char* to) const {
  return ::renameat(folder, from, folder, to);
}

Replacement Replacement::Begin(const std::string& path, const ReplaceOptions& options) {
  Replacement r;
  r.calls_ = options.calls != nullptr ? options.calls : &RealCalls();
  std::optional<std::string> target = FollowLinks(path);
  if (!target) {
    r.Fail(Status::SystemError(errno));
    return r;
  }
  r.target_ = *target;
  r.name_ = NameOf(r.target_);

  if (stat(r.target_.c_str(), &r.old_) == 0) {
    r.exists_ = true;
    if (!S_ISREG(r.old_.st_mode)) {
      r.Fail(Status::NotRegularFile());
      return r;
    }
    // The file's own permission decides, as it would for a write in place: a rename needs only
    // the folder's. No write bit at all means read-only even to root.
    if ((r.old_.st_mode & 0222) == 0) {
      r.Fail(Status::SystemError(EACCES));
      return r;
    }
    if (faccessat(AT_FDCWD, r.target_.c_str(), W_OK, AT_EACCESS) != 0) {
      r.Fail(Status::SystemError(errno));
      return r;
    }
  } else if (errno != ENOENT) {
    r.Fail(Status::SystemError(errno));
    return r;
  }

  r.folder_ = open(DirectoryOf(r.target_).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (r.folder_ < 0) {
    r.Fail(Status::SystemError(errno));
    return r;
  }
  RemoveStrays(r.folder_);

  // A file that replaces another stays private until it takes over the other's mode; a new file
  // gets what any created file gets.
  const mode_t mode = r.exists_ ? 0600 : 0666;
  r.fd_ = openat(r.folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  int error = errno;
  if (r.fd_ >= 0 && !CanBeNamed(r.fd_)) {
    close(r.fd_);
    r.fd_ = -1;
    error = EOPNOTSUPP;
  }
  if (r.fd_ >= 0) {
    r.unnamed_ = true;
  } else if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) {
    // No unnamed files here: a hidden named one, created exclusively.
    for (int attempt = 0; attempt < kNameAttempts && r.fd_ < 0; ++attempt) {
      std::string name = TemporaryNameFor(r.name_);
      r.fd_ =
          openat(r.folder_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      error = errno;
      if (r.fd_ >= 0) r.temporary_ = std::move(name);
      if (r.fd_ < 0 && error != EEXIST) break;
    }
  }
  if (r.fd_ >= 0) return r;

  if (r.exists_ && (error == EACCES || error == EPERM) &&
      options.closed_folder == ClosedFolder::kRewriteInPlace) {
    r.fd_ = open(r.target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (r.fd_ >= 0) {
      r.in_place_ = true;
      return r;
    }
    error = errno;
  }
  r.Fail(Status::SystemError(error));
  return r;
}

Replacement::Replacement(Replacement&& other) noexcept {
  *this = std::move(other);
}

Replacement& Replacement::operator=(Replacement&& other) noexcept {
  if (this == &other) return *this;
  Discard();
  status_ = other.status_;
  target_ = std::move(other.target_);
  name_ = std::move(other.name_);
  folder_ = std::exchange(other.folder_, -1);
  fd_ = std::exchange(other.fd_, -1);
  exists_ = other.exists_;
  old_ = other.old_;
  unnamed_ = other.unnamed_;
  in_place_ = other.in_place_;
  temporary_ = std::exchange(other.temporary_, {});
  pending_ = std::move(other.pending_);
  calls_ = other.calls_;
  return *this;
}

Replacement::~Replacement() {
  Discard();
}

void Replacement::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) unlinkat(folder_, temporary_.c_str(), 0);
  temporary_.clear();
  if (folder_ >= 0) close(folder_);
  folder_ = -1;
  pending_.clear();
}

Status Replacement::Fail(Status status) {
  status_ = status;
  Discard();
  return status;
}

bool Replacement::Write(std::string_view bytes) {
  if (!ok()) return false;
  if (in_place_) {
    pending_.append(bytes);
    return true;
  }
  while (!bytes.empty()) {
    const ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail(Status::SystemError(n < 0 ? errno : ENOSPC));
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

Status Replacement::CommitInPlace() {
  const auto size = static_cast<off_t>(pending_.size());
  // The room first, so that a full disk stops the rewrite before its first byte.
  const int claimed = size == 0 ? 0 : posix_fallocate(fd_, 0, size);
  if (claimed != 0 && claimed != EOPNOTSUPP && claimed != EINVAL) {
    return Fail(Status::SystemError(claimed));
  }
  if (!WriteAll(fd_, pending_, 0) || ftruncate(fd_, size) != 0 || SyncRetrying(*calls_, fd_) != 0)
    return Fail(Status::SystemError(errno));
  const int fd = std::exchange(fd_, -1);
  if (close(fd) != 0) return Fail(Status::SystemError(errno));
  Discard();
  return status_;
}

Status Replacement::Commit(FileLock* lock) {
  if (!ok()) return status_;
  if (fd_ < 0) return Fail(Status::SystemError(EBADF));
  // Rewritten in place, the file keeps its inode and with it the lock.
  if (in_place_) return CommitInPlace();

  if (exists_) {
    // The target as it is now: a chmod since Begin counts.
    struct stat now;
    if (stat(target_.c_str(), &now) == 0 && S_ISREG(now.st_mode)) old_ = now;
    if (!TakeOver(fd_, old_)) return Fail(Status::SystemError(errno));
  }
  if (SyncRetrying(*calls_, fd_) != 0) return Fail(Status::SystemError(errno));

  // The lock is taken on the new file while no one else can reach it, and kept through a
  // descriptor of its own past the close below.
  int locked = -1;
  if (lock != nullptr && lock->held() && lock->fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0)
    locked = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  struct LockedCopy {
    int& fd;
    ~LockedCopy() {
      if (fd >= 0) close(fd);
    }
  } locked_copy{locked};

  bool named_as_target = false;
  if (unnamed_) {
    const std::string self = ProcPath(fd_);
    // A new file takes its name at once; one that replaces another needs a name of its own for
    // the moment before the rename, since a link never replaces a name.
    if (!exists_ &&
        linkat(AT_FDCWD, self.c_str(), folder_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      named_as_target = true;
    } else {
      for (int attempt = 0; attempt < kNameAttempts && temporary_.empty(); ++attempt) {
        std::string name = TemporaryNameFor(name_);
        if (linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
          temporary_ = std::move(name);
        else if (errno != EEXIST)
          return Fail(Status::SystemError(errno));
      }
      if (temporary_.empty()) return Fail(Status::SystemError(EEXIST));
    }
  }
  // Some file systems report a failed write only at the close.
  const int fd = std::exchange(fd_, -1);
  if (close(fd) != 0) {
    const int error = errno;
    if (named_as_target) unlinkat(folder_, name_.c_str(), 0);
    return Fail(Status::SystemError(error));
  }
  if (!named_as_target) {
    if (calls_->RenameAt(folder_, temporary_.c_str(), name_.c_str()) != 0)
      return Fail(Status::SystemError(errno));
    temporary_.clear();
  }
  if (locked >= 0) {
    close(lock->fd_);  // the old file's lock: a writer waiting for it then finds the new file
    lock->fd_ = std::exchange(locked, -1);
  }
  // So that the rename, too, outlasts a crash; a folder that cannot be synced changes nothing
  // about the result, which is in place.
  const int folder = openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    SyncRetrying(*calls_, folder);
    close(folder);
  }
  Discard();
  return status_;
}

Status ReplaceFile(const std::string& path, std::string_view bytes, const ReplaceOptions& options) {
  Replacement replacement = Replacement::Begin(path, options);
  if (!replacement.Write(bytes)) return replacement.status();
  return replacement.Commit();
}

}  // namespace files
