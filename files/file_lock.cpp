#include "files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "files/paths.h"

namespace files {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kLongestPause{20};

// What a lock is taken on: the file, or the folder where the file would be created.
struct LockTarget {
  int fd = -1;
  bool folder = false;
  Status status;
};

LockTarget OpenLockTarget(const std::string& path) {
  // Non-blocking, so that a FIFO in the file's place does not wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st;
    Status status = Status::Ok();
    if (fstat(fd, &st) != 0)
      status = Status::SystemError(errno);
    else if (!S_ISREG(st.st_mode))
      status = Status::NotRegularFile();
    if (status.ok()) return {fd, false, status};
    close(fd);
    return {-1, false, status};
  }
  if (errno != ENOENT) return {-1, false, Status::SystemError(errno)};
  std::optional<std::string> file = FollowLinks(path);
  if (!file) return {-1, true, Status::SystemError(errno)};
  const int folder = open(DirectoryOf(*file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return {-1, true, Status::SystemError(errno)};
  return {folder, true, Status::Ok()};
}

// The lock is good while the path still names what was locked: the same file, or still nothing.
bool StillNames(const std::string& path, const LockTarget& target) {
  struct stat now;
  if (stat(path.c_str(), &now) != 0) return target.folder && errno == ENOENT;
  if (target.folder) return false;
  struct stat locked;
  return fstat(target.fd, &locked) == 0 && locked.st_dev == now.st_dev &&
         locked.st_ino == now.st_ino;
}

// EBADF: a network file system that takes flock() as a byte-range lock wants a file open for
// writing.
bool LocksUnsupported(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL ||
         error == EBADF;
}

void Pause(milliseconds length) {
  timespec time{static_cast<time_t>(length.count() / 1000),
                static_cast<long>(length.count() % 1000) * 1'000'000};
  while (nanosleep(&time, &time) != 0 && errno == EINTR) {
  }
}

}  // namespace

FileLock FileLock::Take(const std::string& path, milliseconds wait) {
  const Clock::time_point deadline = Clock::now() + wait;
  milliseconds pause{1};
  int late_tries = 0;
  for (;;) {
    LockTarget target = OpenLockTarget(path);
    if (target.fd < 0) return FileLock(State::kFailed, target.status, -1);
    // flock() has no time limit: tried without waiting, again and again until the deadline.
    for (;;) {
      if (flock(target.fd, LOCK_EX | LOCK_NB) == 0) break;
      const int error = errno;
      if (error == EINTR) continue;
      if (LocksUnsupported(error)) return FileLock(State::kHeld, Status::Ok(), target.fd);
      if (error != EWOULDBLOCK) {
        close(target.fd);
        return FileLock(State::kFailed, Status::SystemError(error), -1);
      }
      const Clock::time_point now = Clock::now();
      if (now >= deadline) {
        close(target.fd);
        return FileLock(State::kBusy, Status::Ok(), -1);
      }
      Pause(std::min(pause, std::chrono::ceil<milliseconds>(deadline - now)));
      pause = std::min(pause * 2, kLongestPause);
    }
    if (StillNames(path, target)) return FileLock(State::kHeld, Status::Ok(), target.fd);
    // Replaced (or created) while this process waited: the lock is taken on what it names now.
    close(target.fd);
    if (Clock::now() >= deadline && ++late_tries > 3)
      return FileLock(State::kBusy, Status::Ok(), -1);
  }
}

FileLock::FileLock(FileLock&& other) noexcept {
  *this = std::move(other);
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this == &other) return *this;
  if (fd_ >= 0) close(fd_);
  state_ = other.state_;
  status_ = other.status_;
  fd_ = std::exchange(other.fd_, -1);
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace files
