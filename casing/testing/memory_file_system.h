#pragma once
// An in-memory FileSystem for tests: files by exact DOS name, with attributes, and switches to
// make reads, writes or commits fail.

#include <map>
#include <set>
#include <string>

#include "casing/file_system.h"

namespace kase {

class MemoryFileSystem : public FileSystem {
 public:
  struct File {
    std::string bytes;
    uint8_t attributes = 0;
    bool unreadable = false;    // opening for reading fails
    long fail_read_after = -1;  // reading fails once this many bytes were delivered
    uint64_t version = 0;       // counts the writes: the file's stamp
  };

  std::map<std::string, File> files;
  bool fail_writes = false;  // every write to a new file fails
  int creates = 0;           // number of successful Create calls
  // Names whose lock another process holds: LockForChange gives kBusy for them at once.
  std::set<std::string> locked_elsewhere;
  // Names whose lock this process holds now, and the names Create was called for while their
  // lock was held.
  std::set<std::string> locked;
  std::set<std::string> created_under_lock;

  void Put(const std::string& name, std::string bytes, uint8_t attributes = 0) {
    files[name] = File{std::move(bytes), attributes, false, -1, ++writes_};
  }
  void PutDirectory(const std::string& name) { files[name] = File{"", kAttrDirectory}; }
  const std::string& Contents(const std::string& name) { return files.at(name).bytes; }

  std::optional<uint8_t> GetAttributes(std::string_view name) override;
  std::optional<FileStamp> Stamp(std::string_view name) override;
  bool SetAttributes(std::string_view name, uint8_t attributes) override;
  std::unique_ptr<ByteSource> OpenRead(std::string_view name) override;
  std::unique_ptr<FileReplacement> Create(std::string_view name) override;
  LockResult LockForChange(std::string_view name, std::chrono::milliseconds wait) override;
  // Each folder on the way ("\\" or "/" separated) becomes a directory entry.
  bool CreateFolder(std::string_view name) override;

  uint64_t NextVersion() { return ++writes_; }

 private:
  uint64_t writes_ = 0;
};

}  // namespace kase
