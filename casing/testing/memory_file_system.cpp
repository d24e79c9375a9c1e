/*
 * Implements the in-memory FileSystem over its public `files` map, with three helper classes
 * standing for an open reader, a pending replacement and a held lock. OpenRead hands out a
 * MemorySource that reads the map entry in place. Create hands out a MemoryReplacement that
 * buffers the written bytes and, on Commit, puts a new File in the map stamped with NextVersion,
 * so Stamp changes with each write. Locks are kept by name in `locked`: MemoryLock adds its name
 * when built and removes it when destroyed, and Create notes the names it was called for while
 * locked.
 */
#include "casing/testing/memory_file_system.h"

#include <algorithm>
#include <cstring>

namespace kase {

namespace {

// Holds a reference to the map entry rather than a copy, so the entry must stay in the map while
// the source is read.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(const MemoryFileSystem::File& file) : file_(file) {}
  long Read(std::span<uint8_t> out) override {
    // Once pos_ reaches fail_read_after, each later Read returns -1. For example, with 16 bytes
    // and fail_read_after 10, a first Read into 64 bytes sets end to 10 and delivers 10, and the
    // next Read returns -1.
    if (file_.fail_read_after >= 0 && pos_ >= static_cast<std::size_t>(file_.fail_read_after))
      return -1;
    std::size_t end = file_.bytes.size();
    if (file_.fail_read_after >= 0) end = std::min<std::size_t>(end, file_.fail_read_after);
    // At the end of the readable bytes n is 0, so Read returns 0.
    std::size_t n = std::min(out.size(), end - pos_);
    std::memcpy(out.data(), file_.bytes.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }

 private:
  const MemoryFileSystem::File& file_;
  std::size_t pos_ = 0;
};

class MemoryReplacement : public FileReplacement {
 public:
  MemoryReplacement(MemoryFileSystem& fs, std::string name) : fs_(fs), name_(std::move(name)) {}
  bool Write(std::span<const uint8_t> bytes) override {
    // A failed write leaves failed_ set, so Commit fails too and the map entry stays as it was,
    // even if fail_writes is cleared in between.
    if (fs_.fail_writes) {
      failed_ = true;
      return false;
    }
    bytes_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  }
  bool Commit(FileLock*) override {
    if (failed_) return false;
    // A replaced entry keeps its attributes and a new name starts with none, while unreadable and
    // fail_read_after go back to false and -1.
    uint8_t attributes = fs_.files.count(name_) ? fs_.files[name_].attributes : 0;
    fs_.files[name_] =
        MemoryFileSystem::File{std::move(bytes_), attributes, false, -1, fs_.NextVersion()};
    return true;
  }

 private:
  MemoryFileSystem& fs_;
  std::string name_;
  std::string bytes_;
  bool failed_ = false;
};

// LockForChange refuses a name while a MemoryLock for it is alive, since the name stays in
// `locked` until the destructor.
class MemoryLock : public FileLock {
 public:
  MemoryLock(MemoryFileSystem& fs, std::string name) : fs_(fs), name_(std::move(name)) {
    fs_.locked.insert(name_);
  }
  ~MemoryLock() override { fs_.locked.erase(name_); }

 private:
  MemoryFileSystem& fs_;
  std::string name_;
};

}  // namespace

std::optional<uint8_t> MemoryFileSystem::GetAttributes(std::string_view name) {
  auto it = files.find(std::string(name));
  if (it == files.end()) return std::nullopt;
  return it->second.attributes;
}

std::optional<FileStamp> MemoryFileSystem::Stamp(std::string_view name) {
  auto it = files.find(std::string(name));
  if (it == files.end() || (it->second.attributes & kAttrDirectory)) return std::nullopt;
  FileStamp stamp;
  stamp.size = it->second.bytes.size();
  // The version counter stands in for the time, so any Put or Commit gives a file a different
  // stamp even when its size is unchanged.
  stamp.modified_ns = static_cast<int64_t>(it->second.version);
  return stamp;
}

bool MemoryFileSystem::SetAttributes(std::string_view name, uint8_t attributes) {
  auto it = files.find(std::string(name));
  if (it == files.end()) return false;
  // The directory bit is the file system's, not the caller's.
  it->second.attributes = static_cast<uint8_t>((it->second.attributes & kAttrDirectory) |
                                               (attributes & ~kAttrDirectory));
  return true;
}

std::unique_ptr<ByteSource> MemoryFileSystem::OpenRead(std::string_view name) {
  auto it = files.find(std::string(name));
  if (it == files.end() || it->second.unreadable || (it->second.attributes & kAttrDirectory))
    return nullptr;
  return std::make_unique<MemorySource>(it->second);
}

std::unique_ptr<FileReplacement> MemoryFileSystem::Create(std::string_view name) {
  auto it = files.find(std::string(name));
  if (it != files.end() && (it->second.attributes & (kAttrReadOnly | kAttrDirectory)))
    return nullptr;
  // Counts replacements handed out, whether or not they are later committed.
  ++creates;
  if (locked.count(std::string(name)) != 0) created_under_lock.insert(std::string(name));
  return std::make_unique<MemoryReplacement>(*this, std::string(name));
}

// The wait is ignored, so a held name gives kBusy at once.
LockResult MemoryFileSystem::LockForChange(std::string_view name, std::chrono::milliseconds) {
  const std::string key(name);
  // One process's locks exclude each other too, as flock()'s do.
  if (locked_elsewhere.count(key) != 0 || locked.count(key) != 0)
    return {LockStatus::kBusy, nullptr};
  return {LockStatus::kHeld, std::make_unique<MemoryLock>(*this, key)};
}

bool MemoryFileSystem::CreateFolder(std::string_view name) {
  // A prefix is taken at each separator and at the end of the name. For "C:\A\B" the prefixes are
  // "C:" (skipped as a drive), "C:\A" and "C:\A\B". A name that is empty or all skipped prefixes
  // returns true with nothing made.
  for (std::size_t end = 1; end <= name.size(); ++end) {
    if (end < name.size() && name[end] != '\\' && name[end] != '/') continue;
    const std::string prefix(name.substr(0, end));
    if (prefix.back() == ':' || prefix.back() == '\\' || prefix.back() == '/') continue;
    auto it = files.find(prefix);
    if (it == files.end())
      PutDirectory(prefix);
    else if ((it->second.attributes & kAttrDirectory) == 0)
      return false;
  }
  return true;
}

}  // namespace kase
