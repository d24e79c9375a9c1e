#include "grafter/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace grafter {
namespace {

constexpr int64_t kMaxPosition = std::numeric_limits<int32_t>::max();
// Copies send what they wrote on its way to the disk in steps of this many bytes: the sync that
// ends a run then waits for little more than the last step.
constexpr int64_t kWriteBackStep = int64_t{8} << 20;

int OpenDescriptor(const std::string& path, int flags) {
  int descriptor;
  // Opened without blocking, so that a named pipe with no writer cannot hang the open; reads
  // and writes block as usual afterwards.
  do {
    descriptor = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor >= 0) ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  return descriptor;
}

}  // namespace

FileStream::FileStream(int descriptor, const FileIo& io) : io_(&io), descriptor_(descriptor) {
  struct stat info {};
  if (descriptor_ < 0 || ::fstat(descriptor_, &info) != 0 || S_ISDIR(info.st_mode) ||
      info.st_size > kMaxPosition) {
    return;  // stays failed; the destructor closes the descriptor
  }
  buffer_ = std::make_unique<uint8_t[]>(kBufferSize);
  size_ = info.st_size;
  failed_ = false;
}

FileStream FileStream::OpenForReading(const std::string& path, const FileIo& io) {
  return FileStream(OpenDescriptor(path, O_RDONLY), io);
}

FileStream FileStream::OpenForUpdate(const std::string& path, const FileIo& io) {
  return FileStream(OpenDescriptor(path, O_RDWR), io);
}

FileStream FileStream::CreateNew(const std::string& path, const FileIo& io) {
  return FileStream(OpenDescriptor(path, O_RDWR | O_CREAT | O_EXCL), io);
}

FileStream FileStream::Adopt(int descriptor, const FileIo& io) {
  return FileStream(descriptor, io);
}

FileStream::FileStream(FileStream&& other) noexcept {
  *this = std::move(other);
}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
  if (this != &other) {
    std::swap(io_, other.io_);
    std::swap(descriptor_, other.descriptor_);
    std::swap(failed_, other.failed_);
    std::swap(error_, other.error_);
    std::swap(position_, other.position_);
    std::swap(size_, other.size_);
    std::swap(buffer_, other.buffer_);
    std::swap(buffer_start_, other.buffer_start_);
    std::swap(buffer_length_, other.buffer_length_);
    std::swap(dirty_, other.dirty_);
  }
  return *this;
}

FileStream::~FileStream() {
  if (descriptor_ >= 0) {
    Flush();
    io_->Close(descriptor_);
  }
}

void FileStream::Fail(int error) {
  if (!failed_ && error_ == 0) error_ = error;
  failed_ = true;
  dirty_ = false;  // bytes not yet written are dropped with everything after the failure
}

bool FileStream::Seek(int32_t position) {
  if (failed_) return false;
  if (position < 0) {
    Fail();
    return false;
  }
  position_ = position;
  return true;
}

bool FileStream::FillBufferAt(int64_t position) {
  if (!Flush()) return false;
  const int64_t length = std::min<int64_t>(kBufferSize, size_ - position);
  int64_t done = 0;
  while (done < length) {
    const ssize_t got = io_->ReadAt(
        descriptor_, std::span(buffer_.get() + done, static_cast<std::size_t>(length - done)),
        position + done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      buffer_length_ = 0;
      Fail(got < 0 ? errno : 0);
      return false;
    }
    done += got;
  }
  buffer_start_ = position;
  buffer_length_ = length;
  return true;
}

bool FileStream::Read(std::span<uint8_t> out) {
  if (!failed_ && position_ + static_cast<int64_t>(out.size()) > size_) Fail();
  if (!failed_ && out.size() >= static_cast<std::size_t>(kBufferSize)) return ReadPastBuffer(out);
  std::size_t done = 0;
  while (!failed_ && done < out.size()) {
    if (position_ < buffer_start_ || position_ >= buffer_start_ + buffer_length_) {
      // Reading backwards, as the search through trailing records does, fills the buffer with
      // the bytes before the wanted ones, so a walk back costs one fill per buffer.
      int64_t fill_from = position_;
      if (buffer_length_ > 0 && position_ < buffer_start_) {
        const auto wanted = static_cast<int64_t>(out.size() - done);
        fill_from = std::max<int64_t>(0, std::min(position_, position_ + wanted - kBufferSize));
      }
      if (!FillBufferAt(fill_from)) break;
    }
    const int64_t offset = position_ - buffer_start_;
    const std::size_t count =
        std::min<std::size_t>(out.size() - done, static_cast<std::size_t>(buffer_length_ - offset));
    std::memcpy(out.data() + done, buffer_.get() + offset, count);
    done += count;
    position_ += static_cast<int64_t>(count);
  }
  if (failed_) {
    std::fill(out.begin(), out.end(), uint8_t{0});
    return false;
  }
  return true;
}

// A large read costs one call (or a few), not one per buffer: the bytes come straight from the
// file, once buffered bytes not yet written have reached it. The buffer stays as it is, a true
// copy of the file's bytes it holds.
bool FileStream::ReadPastBuffer(std::span<uint8_t> out) {
  Flush();
  if (!ReadFromFile(position_, out)) return false;
  position_ += static_cast<int64_t>(out.size());
  return true;
}

// Reads `out` whole from the file at `position`; on failure the stream fails and `out` is zeros.
bool FileStream::ReadFromFile(int64_t position, std::span<uint8_t> out) {
  std::size_t done = 0;
  while (!failed_ && done < out.size()) {
    const ssize_t got = io_->ReadAt(descriptor_, out.subspan(done), position + done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      Fail(got < 0 ? errno : 0);
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  if (failed_) {
    std::fill(out.begin(), out.end(), uint8_t{0});
    return false;
  }
  return true;
}

bool FileStream::ReadAt(int64_t position, std::span<uint8_t> out) {
  if (!failed_ && (position < 0 || position + static_cast<int64_t>(out.size()) > size_)) Fail();
  if (!failed_ && position >= buffer_start_ &&
      position + static_cast<int64_t>(out.size()) <= buffer_start_ + buffer_length_) {
    std::memcpy(out.data(), buffer_.get() + (position - buffer_start_), out.size());
    position_ = position + static_cast<int64_t>(out.size());
    return true;
  }
  // Bytes written but not yet in the file have to reach it before the file is read.
  if (!failed_ && dirty_) Flush();
  if (!ReadFromFile(position, out)) return false;
  position_ = position + static_cast<int64_t>(out.size());
  return true;
}

bool FileStream::Write(std::span<const uint8_t> in) {
  if (failed_) return false;
  if (position_ + static_cast<int64_t>(in.size()) > kMaxPosition) {
    Fail();
    return false;
  }
  if (in.size() >= static_cast<std::size_t>(kBufferSize)) return WritePastBuffer(in);
  std::size_t done = 0;
  while (done < in.size()) {
    const bool joins_dirty_bytes = dirty_ && position_ >= buffer_start_ &&
                                   position_ <= buffer_start_ + buffer_length_ &&
                                   position_ < buffer_start_ + kBufferSize;
    if (!joins_dirty_bytes) {
      if (!Flush()) return false;
      buffer_start_ = position_;
      buffer_length_ = 0;
      dirty_ = true;
    }
    const int64_t offset = position_ - buffer_start_;
    const std::size_t count =
        std::min<std::size_t>(in.size() - done, static_cast<std::size_t>(kBufferSize - offset));
    std::memcpy(buffer_.get() + offset, in.data() + done, count);
    done += count;
    position_ += static_cast<int64_t>(count);
    buffer_length_ = std::max(buffer_length_, offset + static_cast<int64_t>(count));
  }
  size_ = std::max(size_, position_);
  return true;
}

// A large write goes to the file at once, after the buffered bytes before it. A buffer that
// held bytes of the range written no longer mirrors the file and is dropped.
bool FileStream::WritePastBuffer(std::span<const uint8_t> in) {
  if (!Flush()) return false;
  const int64_t start = position_;
  const auto count = static_cast<int64_t>(in.size());
  int64_t done = 0;
  while (done < count) {
    const ssize_t put =
        io_->WriteAt(descriptor_, in.subspan(static_cast<std::size_t>(done)), start + done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      Fail(put < 0 ? errno : EIO);
      return false;
    }
    done += put;
  }
  if (buffer_start_ < start + count && start < buffer_start_ + buffer_length_) buffer_length_ = 0;
  position_ = start + count;
  size_ = std::max(size_, position_);
  return true;
}

bool FileStream::Flush() {
  if (failed_) return false;
  int64_t done = 0;
  while (dirty_ && done < buffer_length_) {
    const ssize_t put =
        io_->WriteAt(descriptor_,
                     std::span<const uint8_t>(buffer_.get() + done,
                                              static_cast<std::size_t>(buffer_length_ - done)),
                     buffer_start_ + done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      Fail(put < 0 ? errno : EIO);
      return false;
    }
    done += put;
  }
  dirty_ = false;  // the buffer now equals the file and serves later reads
  return true;
}

int64_t FileStream::CopyDirect(FileStream& target, int64_t count) {
  if (!Flush() || !target.Flush()) return 0;
  count = std::min({count, size_ - position_, kMaxPosition - target.position_});
  // In pieces, each sent on its way to the disk as soon as it is copied.
  int64_t done = 0;
  while (done < count) {
    const ssize_t copied =
        io_->CopyRange(descriptor_, position_ + done, target.descriptor_, target.position_ + done,
                       static_cast<std::size_t>(std::min(count - done, kWriteBackStep)));
    if (copied < 0 && errno == EINTR) continue;
    if (copied <= 0) break;
    // Only a hint: a failure shows in the sync that follows.
    io_->StartWriteBack(target.descriptor_, target.position_ + done, copied);
    done += copied;
  }
  position_ += done;
  target.position_ += done;
  target.size_ = std::max(target.size_, target.position_);
  // The file changed under the buffers, which may be two views of one file.
  buffer_length_ = 0;
  target.buffer_length_ = 0;
  return done;
}

bool FileStream::CopyTo(FileStream& target, int64_t count) {
  // Below this the kernel's copy saves little over the buffers.
  constexpr int64_t kDirectCopyMinimum = int64_t{1} << 20;
  if (count >= kDirectCopyMinimum) count -= CopyDirect(target, count);
  if (count <= 0) return !failed_ && !target.failed_;
  // The system copies between its pages and memory at about half the speed when the two do not
  // line up, so the pieces start at page boundaries of the source (after a first, shorter one)
  // and go to a buffer that starts at a page boundary too.
  constexpr int64_t kPage = 4096;
  const auto piece_size = static_cast<std::size_t>(std::min(count, kCopyPiece));
  const std::unique_ptr<uint8_t[]> storage(new uint8_t[piece_size + kPage]);
  const auto address = reinterpret_cast<std::uintptr_t>(storage.get());
  uint8_t* const piece = storage.get() + (kPage - address % kPage) % kPage;
  int64_t unhinted_from = target.position_;
  while (count > 0 && !failed_ && !target.failed_) {
    const int64_t length = std::min(count, kCopyPiece - position_ % kPage);
    const std::span<uint8_t> bytes(piece, static_cast<std::size_t>(length));
    Read(bytes);
    target.Write(bytes);
    count -= static_cast<int64_t>(bytes.size());
    // Only a hint, and only for bytes already in the file (not in the buffer).
    if (!target.failed_ && !target.dirty_ && target.position_ - unhinted_from >= kWriteBackStep) {
      target.io_->StartWriteBack(target.descriptor_, unhinted_from,
                                 target.position_ - unhinted_from);
      unhinted_from = target.position_;
    }
  }
  return !failed_ && !target.failed_;
}

bool FileStream::Sync() {
  if (!Flush()) return false;
  int result;
  do {
    result = io_->Sync(descriptor_);
  } while (result != 0 && errno == EINTR);
  if (result != 0) Fail(errno);
  return !failed_;
}

bool FileStream::Close() {
  if (descriptor_ < 0) return false;
  bool ok = Flush();
  if (io_->Close(descriptor_) != 0) {
    if (ok) Fail(errno);
    ok = false;
  }
  descriptor_ = -1;
  Fail();
  return ok;
}

}  // namespace grafter
