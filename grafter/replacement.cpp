#include "grafter/replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <utility>

namespace grafter {
namespace {

// Bytes of the destination's name kept in the new file's name, so that the name stays within
// the system's limit for one name.
constexpr std::size_t kKeptNameLength = 64;
constexpr int kNameAttempts = 100;

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM})
    sigaddset(&signals, signal);
  return signals;
}

std::string RandomSuffix(std::mt19937_64& random) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 10; ++i)
    suffix.push_back(kLetters[random() % (sizeof kLetters - 1)]);
  return suffix;
}

}  // namespace

std::optional<Replacement> Replacement::Begin(const std::string& path, const struct stat* existing,
                                              const FileIo& io) {
  const std::filesystem::path whole(path);
  std::filesystem::path folder = whole.parent_path();
  if (folder.empty()) folder = ".";
  const std::string name = whole.filename().string().substr(0, kKeptNameLength);

  Replacement replacement;
  replacement.io_ = &io;
  replacement.path_ = path;
  replacement.replaces_ = existing != nullptr;
  if (existing != nullptr) replacement.existing_ = *existing;
  const sigset_t stop = StopSignals();
  ::sigprocmask(SIG_BLOCK, &stop, &replacement.previous_mask_);
  replacement.active_ = true;

  // A new destination gets the permissions any created file gets (umask, default ACLs); a file
  // that replaces another is private until it takes over the other's mode at the end.
  const mode_t mode = existing != nullptr ? 0600 : 0666;
  std::mt19937_64 random(std::random_device{}());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string candidate =
        (folder / ("." + name + ".grafter-" + RandomSuffix(random))).string();
    const int descriptor =
        ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (descriptor >= 0) {
      replacement.descriptor_ = descriptor;
      replacement.temporary_path_ = candidate;
      return replacement;
    }
    if (errno != EEXIST) break;
  }
  const int error = errno;
  replacement.Discard();
  errno = error;
  return std::nullopt;
}

Replacement::Replacement(Replacement&& other) noexcept
    : io_(other.io_),
      path_(std::move(other.path_)),
      temporary_path_(std::move(other.temporary_path_)),
      descriptor_(std::exchange(other.descriptor_, -1)),
      replaces_(other.replaces_),
      existing_(other.existing_),
      previous_mask_(other.previous_mask_),
      active_(std::exchange(other.active_, false)) {}

Replacement::~Replacement() {
  Discard();
}

void Replacement::Discard() {
  if (!active_) return;
  const int error = errno;
  if (descriptor_ >= 0) io_->Close(descriptor_);
  descriptor_ = -1;
  if (!temporary_path_.empty()) ::unlink(temporary_path_.c_str());
  temporary_path_.clear();
  ::sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);
  active_ = false;
  errno = error;
}

FileStream Replacement::OpenStream() const {
  return FileStream::Adopt(::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0), *io_);
}

bool Replacement::Commit() {
  if (!active_ || descriptor_ < 0) return false;
  bool ok = true;
  if (replaces_) {
    // The owner first: changing it may clear the set-user-ID and set-group-ID bits, which the
    // mode then puts back. An owner the process may not give keeps the file the process's own.
    if (::fchown(descriptor_, existing_.st_uid, existing_.st_gid) != 0 && errno == EPERM) {
      ::fchown(descriptor_, static_cast<uid_t>(-1), existing_.st_gid);
    }
    ok = ::fchmod(descriptor_, existing_.st_mode & 07777) == 0;
  }
  int result = 0;
  if (ok) {
    do {
      result = io_->Sync(descriptor_);
    } while (result != 0 && errno == EINTR);
    ok = result == 0;
  }
  const int descriptor = std::exchange(descriptor_, -1);
  if (io_->Close(descriptor) != 0) ok = false;
  if (ok && io_->Rename(temporary_path_.c_str(), path_.c_str()) != 0) ok = false;
  if (!ok) {
    Discard();
    return false;
  }
  temporary_path_.clear();  // it is the destination now
  // The rename reaches the disk with the folder; a folder that cannot be synced changes nothing
  // about the result, which is already in place.
  std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  if (folder.empty()) folder = ".";
  const int folder_descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_descriptor >= 0) {
    io_->Sync(folder_descriptor);
    ::close(folder_descriptor);
  }
  Discard();
  return true;
}

}  // namespace grafter
