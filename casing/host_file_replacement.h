#pragma once
// kase's file interface on the files library, for the file systems that work on the host's own
// files (kase's view through the machine, and recase's): replacing a file whole and the lock for
// word files. Whoever includes this links the library `files`.

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "casing/file_system.h"
#include "files/file_lock.h"
#include "files/replace_file.h"

namespace kase {

class HostFileReplacement : public FileReplacement {
 public:
  explicit HostFileReplacement(files::Replacement replacement)
      : replacement_(std::move(replacement)) {}
  bool Write(std::span<const uint8_t> bytes) override { return replacement_.Write(bytes); }
  bool Commit(FileLock* lock) override;

 private:
  files::Replacement replacement_;
};

// A replacement of the file at the host path `path`; nullptr when it cannot be begun.
inline std::unique_ptr<FileReplacement> ReplaceHostFile(const std::string& path,
                                                        files::ClosedFolder closed_folder) {
  files::Replacement replacement = files::Replacement::Begin(path, {closed_folder});
  if (!replacement.ok()) return nullptr;
  return std::make_unique<HostFileReplacement>(std::move(replacement));
}

class HostFileLock : public FileLock {
 public:
  explicit HostFileLock(files::FileLock lock) : lock_(std::move(lock)) {}
  files::FileLock& lock() { return lock_; }

 private:
  files::FileLock lock_;
};

inline bool HostFileReplacement::Commit(FileLock* lock) {
  auto* host_lock = dynamic_cast<HostFileLock*>(lock);
  return replacement_.Commit(host_lock != nullptr ? &host_lock->lock() : nullptr).ok();
}

inline LockResult LockHostFile(const std::string& path, std::chrono::milliseconds wait) {
  files::FileLock lock = files::FileLock::Take(path, wait);
  switch (lock.state()) {
    case files::FileLock::State::kHeld:
      return {LockStatus::kHeld, std::make_unique<HostFileLock>(std::move(lock))};
    case files::FileLock::State::kBusy:
      return {LockStatus::kBusy, nullptr};
    case files::FileLock::State::kFailed:
      break;
  }
  return {LockStatus::kFailed, nullptr};
}

}  // namespace kase
