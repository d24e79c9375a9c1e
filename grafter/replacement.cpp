#include "grafter/replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace grafter {
namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGINT, SIGQUIT, SIGHUP, SIGTERM})
    sigaddset(&signals, signal);
  return signals;
}

class IoCalls : public files::CommitCalls {
 public:
  explicit IoCalls(const FileIo& io) : io_(io) {}
  int Sync(int descriptor) const override { return io_.Sync(descriptor); }
  int RenameAt(int folder, const char* from, const char* to) const override {
    return io_.RenameAt(folder, from, to);
  }

 private:
  const FileIo& io_;
};

// errno for a failed step of the library.
int ErrorOf(const files::Status& status) {
  return status.kind == files::Status::kNotRegularFile ? EINVAL : status.error;
}

}  // namespace

std::optional<Replacement> Replacement::Begin(const std::string& path, const FileIo& io) {
  Replacement replacement;
  replacement.io_ = &io;
  replacement.calls_ = std::make_unique<IoCalls>(io);
  const sigset_t stop = StopSignals();
  ::sigprocmask(SIG_BLOCK, &stop, &replacement.previous_mask_);
  replacement.active_ = true;
  replacement.replacement_ =
      files::Replacement::Begin(path, {files::ClosedFolder::kRefuse, replacement.calls_.get()});
  if (replacement.replacement_->ok()) return replacement;
  const int error = ErrorOf(replacement.replacement_->status());
  replacement.Discard();
  errno = error;
  return std::nullopt;
}

Replacement::Replacement(Replacement&& other) noexcept
    : io_(other.io_),
      calls_(std::move(other.calls_)),
      replacement_(std::move(other.replacement_)),
      previous_mask_(other.previous_mask_),
      active_(std::exchange(other.active_, false)) {
  other.replacement_.reset();
}

Replacement::~Replacement() {
  Discard();
}

void Replacement::Discard() {
  if (!active_) return;
  const int error = errno;
  replacement_.reset();
  ::sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);
  active_ = false;
  errno = error;
}

FileStream Replacement::OpenStream() const {
  return FileStream::Adopt(::fcntl(replacement_->descriptor(), F_DUPFD_CLOEXEC, 0), *io_);
}

bool Replacement::Commit() {
  if (!active_ || !replacement_) return false;
  const files::Status status = replacement_->Commit();
  const int error = ErrorOf(status);
  Discard();
  errno = error;
  return status.ok();
}

}  // namespace grafter
