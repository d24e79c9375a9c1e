#pragma once
// A buffered byte stream over one file, with 32-bit signed positions and a sticky error state.
//
// After any failed operation (an open, a short read or write, a read past the end, a bad seek,
// a failed close) the stream stays failed: every later operation does nothing, reads hand back
// zero bytes (the caller's buffer is filled with 0), and Position() and Size() read as -1.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "grafter/file_io.h"

namespace grafter {

class FileStream {
 public:
  static constexpr int32_t kBufferSize = 32768;
  // The pieces CopyTo moves through memory: large enough to cost few calls, small enough to stay
  // in the processor's cache between the read and the write. A Read or Write of at least
  // kBufferSize bytes goes straight between the file and the caller's bytes, past the buffer.
  static constexpr int64_t kCopyPiece = int64_t{128} << 10;

  // A stream with no file: already failed.
  FileStream() = default;
  // Reading only. Directories and files beyond 32-bit positions fail to open. Every read, write,
  // copy, sync and close afterwards goes through `io`, which must outlive the stream.
  static FileStream OpenForReading(const std::string& path, const FileIo& io = SystemIo());
  // Reading and writing an existing file; never creates or empties anything.
  static FileStream OpenForUpdate(const std::string& path, const FileIo& io = SystemIo());
  // Reading and writing a file that must not exist yet, so an existing file is never emptied.
  static FileStream CreateNew(const std::string& path, const FileIo& io = SystemIo());
  // Takes ownership of an open descriptor (a memory file in the fuzzer, for instance).
  static FileStream Adopt(int descriptor, const FileIo& io = SystemIo());

  FileStream(FileStream&& other) noexcept;
  FileStream& operator=(FileStream&& other) noexcept;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  // Writes what is buffered and closes the file, ignoring errors; use Close() to learn them.
  ~FileStream();

  bool Failed() const { return failed_; }
  // The system's error number of the call that failed the stream; 0 when none was involved
  // (a read past the end, a bad seek) or the stream has not failed.
  int Error() const { return error_; }
  int32_t Position() const { return failed_ ? -1 : static_cast<int32_t>(position_); }
  int32_t Size() const { return failed_ ? -1 : static_cast<int32_t>(size_); }

  // Each returns false when the stream is (or now becomes) failed.
  bool Seek(int32_t position);
  bool Read(std::span<uint8_t> out);
  // Reads `out.size()` bytes at `position` with one positioned read of just those bytes, leaving
  // the buffer as it is (unless they are in it), so that jumping around a file costs no refills.
  // The position afterwards is just past them.
  bool ReadAt(int64_t position, std::span<uint8_t> out);
  bool Write(std::span<const uint8_t> in);
  bool Flush();
  // Flushes, then has the system put the file's bytes on the disk, so that a write error the
  // system found only later is reported here.
  bool Sync();
  // Copies up to `count` bytes from this stream's position to `target`'s position inside the
  // kernel, file to file, sparing the two copies through the buffers, and advances both.
  // Returns how many bytes were copied. Where the kernel cannot copy (a device, overlapping
  // ranges of one file, a file system without support) it stops early without failing either
  // stream: the caller goes on with Read and Write, which report any real error.
  int64_t CopyDirect(FileStream& target, int64_t count);
  // Copies `count` bytes from this stream's position to `target`'s position and advances both:
  // long runs inside the kernel (CopyDirect), the rest, and whatever the kernel cannot copy (a
  // file on another file system, say), through memory in pieces of kCopyPiece bytes, sending
  // what is written on its way to the disk as CopyDirect does. False when either stream failed.
  bool CopyTo(FileStream& target, int64_t count);
  // Writes what is buffered and closes the file. True when every operation since the open
  // succeeded. Afterwards the stream has no file and counts as failed.
  bool Close();

 private:
  FileStream(int descriptor, const FileIo& io);
  void Fail(int error = 0);
  bool FillBufferAt(int64_t position);
  bool ReadPastBuffer(std::span<uint8_t> out);
  bool ReadFromFile(int64_t position, std::span<uint8_t> out);
  bool WritePastBuffer(std::span<const uint8_t> in);

  const FileIo* io_ = &SystemIo();
  int descriptor_ = -1;
  bool failed_ = true;
  int error_ = 0;
  int64_t position_ = 0;
  int64_t size_ = 0;
  // The buffer mirrors the file bytes [buffer_start_, buffer_start_ + buffer_length_). When
  // dirty, those bytes are newer than the file's and still have to be written.
  std::unique_ptr<uint8_t[]> buffer_;
  int64_t buffer_start_ = 0;
  int64_t buffer_length_ = 0;
  bool dirty_ = false;
};

}  // namespace grafter
