#include "kase/platform/dos_file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "casing/host_file_replacement.h"
#include "casing/host_file_stamp.h"

namespace kase {

namespace {

using machine::UniqueFd;

class FdSource : public ByteSource {
 public:
  explicit FdSource(UniqueFd fd) : fd_(std::move(fd)) {}
  long Read(std::span<uint8_t> out) override {
    for (;;) {
      ssize_t n = read(fd_.get(), out.data(), out.size());
      if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
  }

 private:
  UniqueFd fd_;
};

}  // namespace

std::optional<uint8_t> DosFileSystem::GetAttributes(std::string_view name) {
  return files_.GetAttributes(name);
}

bool DosFileSystem::SetAttributes(std::string_view name, uint8_t attributes) {
  return files_.SetAttributes(name, attributes) == 0;
}

std::optional<FileStamp> DosFileSystem::Stamp(std::string_view name) {
  machine::HostPath where = files_.Resolve(name);
  if (!where.ok()) return std::nullopt;
  return StampOfRegularFile(where.path);
}

std::unique_ptr<ByteSource> DosFileSystem::OpenRead(std::string_view name) {
  machine::OpenedFile file = files_.OpenForReading(name);
  if (!file.ok()) return nullptr;
  return std::make_unique<FdSource>(std::move(file.fd));
}

std::unique_ptr<FileReplacement> DosFileSystem::Create(std::string_view name) {
  machine::HostPath where = files_.ResolveForCreate(name);
  if (!where.ok()) return nullptr;
  // A file marked read-only, or a directory, cannot be created over: the DOS mark decides.
  std::optional<uint8_t> attributes = files_.GetAttributes(name);
  if (attributes && (*attributes & (machine::kAttrReadOnly | machine::kAttrDirectory)))
    return nullptr;
  // Where the folder takes no new file but the file may be written, it is rewritten in place.
  return ReplaceHostFile(where.path, files::ClosedFolder::kRewriteInPlace);
}

LockResult DosFileSystem::LockForChange(std::string_view name, std::chrono::milliseconds wait) {
  machine::HostPath where = files_.ResolveForCreate(name);
  if (!where.ok()) return {};
  return LockHostFile(where.path, wait);
}

bool DosFileSystem::CreateFolder(std::string_view name) {
  // Each folder on the way, as DOS names it, from the first: found (in any case) or made.
  for (std::size_t end = 0; end <= name.size(); ++end) {
    if (end < name.size() && name[end] != '\\' && name[end] != '/') continue;
    const std::string_view prefix = name.substr(0, end);
    if (prefix.empty() || prefix.back() == ':' || prefix.back() == '\\' || prefix.back() == '/')
      continue;  // the root, a drive, or a doubled separator
    std::optional<uint8_t> attributes = files_.GetAttributes(prefix);
    if (attributes) {
      if ((*attributes & machine::kAttrDirectory) == 0) return false;
      continue;
    }
    machine::HostPath where = files_.ResolveForCreate(prefix);
    if (!where.ok() || (mkdir(where.path.c_str(), 0700) != 0 && errno != EEXIST)) return false;
  }
  std::optional<uint8_t> attributes = files_.GetAttributes(name);
  return attributes && (*attributes & machine::kAttrDirectory) != 0;
}

}  // namespace kase
