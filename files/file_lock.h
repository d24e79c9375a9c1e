#pragma once
// The advisory lock every program here takes to change a word file, so that no change is lost
// between writers: take the lock, read the file again when it changed, make the change, write
// (replacing the file whole), release.
//
// The lock is flock() on the file the path leads to (links followed). Since a replacement gives
// the path a new file, a lock taken on the old file is checked once held: when the path no longer
// names the locked file, the lock is let go and taken on the file the path names now. Where the
// path names no file yet, the lock is taken on the folder the file would be created in, and held
// only while the path still names nothing; the first writer creates the file under it.
//
// A holder that replaces the file hands its lock to the new file as it commits it
// (Replacement::Commit), so the lock stays good to its release.
//
// Where the file system has no locks (flock fails with ENOLCK or EOPNOTSUPP, as on some network
// file systems), the lock counts as held and the change goes ahead as it would without locks.

#include <chrono>
#include <string>

#include "files/status.h"

namespace files {

class FileLock {
 public:
  enum class State { kHeld, kBusy, kFailed };

  // Takes the lock for changing the file `path` leads to, waiting at most `wait` while another
  // process holds it: kHeld, kBusy when it was still held by another after `wait`, kFailed when
  // it cannot be taken (status() tells why: a missing folder, a FIFO or device in the file's
  // place).
  static FileLock Take(const std::string& path, std::chrono::milliseconds wait);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Releases the lock.
  ~FileLock();

  State state() const { return state_; }
  bool held() const { return state_ == State::kHeld; }
  const Status& status() const { return status_; }

 private:
  friend class Replacement;  // moves the lock to the file that replaces the locked one

  FileLock(State state, Status status, int fd) : state_(state), status_(status), fd_(fd) {}

  State state_ = State::kFailed;
  Status status_;
  int fd_ = -1;
};

}  // namespace files
