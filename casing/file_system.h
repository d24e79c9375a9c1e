#pragma once
// What kase needs of the files it looks up, reads and writes, named the DOS way. The platform
// implements it on the machine's view of the host's files; tests use an in-memory one.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace kase {

// DOS file attributes.
enum FileAttribute : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrVolumeLabel = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

// An open file read from the start.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills `out` from the current position: the number of bytes read, 0 at the end of the data,
  // or -1 on a read error.
  virtual long Read(std::span<uint8_t> out) = 0;
};

class FileLock;

// A file being written whole. The file it replaces keeps its old contents until Commit succeeds;
// dropping the object without a successful Commit leaves no trace.
class FileReplacement {
 public:
  virtual ~FileReplacement() = default;
  virtual bool Write(std::span<const uint8_t> bytes) = 0;
  // Puts the new contents in place; false when any write, the close or the replacement failed.
  // `lock`, when not null, is this process's lock on the file (FileSystem::LockForChange): it moves
  // to the new file and stays held until it is released, so no other writer gets in before the
  // writer has taken the new file's stamp.
  virtual bool Commit(FileLock* lock) = 0;
};

// What identifies one state of a file on disk: when any part differs, someone wrote it.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The lock on a word file, held until the object goes.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

enum class LockStatus {
  kHeld,    // the lock is this process's until the FileLock goes
  kBusy,    // another process held it for the whole wait
  kFailed,  // it cannot be taken (a missing folder, something that is not a regular file)
};

struct LockResult {
  LockStatus status = LockStatus::kFailed;
  std::unique_ptr<FileLock> lock;  // while kHeld
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The DOS attributes of `name`, or nullopt when nothing of that name exists.
  virtual std::optional<uint8_t> GetAttributes(std::string_view name) = 0;
  // Sets the DOS attributes; false when it failed.
  virtual bool SetAttributes(std::string_view name, uint8_t attributes) = 0;
  // The stamp of the regular file `name` names now; nullopt when there is none.
  virtual std::optional<FileStamp> Stamp(std::string_view name) = 0;
  // Opens a regular file for reading; nullptr when the file cannot be opened or is anything
  // else (a device, a FIFO, a directory), so no read blocks or runs forever.
  virtual std::unique_ptr<ByteSource> OpenRead(std::string_view name) = 0;
  // Creates `name` for writing, as a replacement of any regular file of that name; nullptr when
  // it cannot be created (a read-only file, something that is not a regular file, a missing
  // directory, a read-only medium).
  virtual std::unique_ptr<FileReplacement> Create(std::string_view name) = 0;
  // Takes the advisory lock that every program changing the file `name` shares (kase's popup,
  // the language server, recase --learn), waiting at most `wait` while another holds it. Held
  // from before the file is read again until after it is written, it keeps one writer's change
  // from undoing another's; it stays good when the file is replaced. A name that names no file
  // yet can be locked too.
  virtual LockResult LockForChange(std::string_view name, std::chrono::milliseconds wait) = 0;
  // Makes the folder `name` and any missing folders above it, each new one for its owner alone
  // (the user's own word file goes in one). True when `name` is a folder afterwards.
  virtual bool CreateFolder(std::string_view name) = 0;
};

}  // namespace kase
