#include "grafter/fuzz/container_check.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "grafter/resource_container.h"
#include "grafter/stream.h"

namespace grafter {
namespace {

// A file that lives in memory. Streams get duplicates of its descriptor, so the file outlives
// them and can be read back after they are closed.
class MemoryFile {
 public:
  explicit MemoryFile(std::span<const uint8_t> bytes)
      : descriptor_(::memfd_create("grafter-check", MFD_CLOEXEC)) {
    std::size_t done = 0;
    while (descriptor_ >= 0 && done < bytes.size()) {
      const ssize_t put =
          ::pwrite(descriptor_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
    ok_ = descriptor_ >= 0 && done == bytes.size();
  }
  ~MemoryFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  bool ok() const { return ok_; }
  FileStream Open() const { return FileStream::Adopt(::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0)); }
  std::vector<uint8_t> Contents() const {
    struct stat info {};
    if (::fstat(descriptor_, &info) != 0) return {};
    std::vector<uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    if (::pread(descriptor_, bytes.data(), bytes.size(), 0) != info.st_size) return {};
    return bytes;
  }

 private:
  int descriptor_;
  bool ok_ = false;
};

std::string CheckOpened(const ResourceContainer& container, int64_t size) {
  if (container.stream.Failed()) return "the stream failed while opening";
  if (container.found == ScanEnd::kReadFailed) return "a read failed on a file in memory";
  if (container.found != ScanEnd::kFound) {
    if (container.index != ResourceIndex{} || container.index_offset != kHeaderSize) {
      return "a file without a usable block holds a non-empty index";
    }
    if (container.found == ScanEnd::kNotFound && (container.start < 0 || container.start > size)) {
      return "a block would go outside the file";
    }
    return "";
  }
  const ResourceIndex& index = container.index;
  if (container.start < 0 || container.index_offset < kHeaderSize ||
      int64_t{container.start} + container.index_offset + StoredSize(index) > size) {
    return "a block was taken whose index lies outside the file";
  }
  if (index.entries.size() > static_cast<std::size_t>(kMaxEntries) ||
      index.entries.size() > static_cast<std::size_t>(std::max<int16_t>(index.capacity, 0))) {
    return "more entries than the index may hold";
  }
  for (const ResourceEntry& entry : index.entries) {
    if (entry.position < kHeaderSize || entry.size < 0 ||
        int64_t{entry.position} + entry.size > container.index_offset || entry.key.size() > 255) {
      return "an entry outside the block's data was taken";
    }
  }
  return "";
}

// Copies the block into an empty file, then reads that file: it must hold exactly the block.
std::string CheckCopyToEmptyFile(std::span<const uint8_t> bytes) {
  MemoryFile source_file(bytes);
  MemoryFile target_file({});
  if (!source_file.ok() || !target_file.ok()) return "";  // out of descriptors: nothing to check
  ResourceContainer source = OpenContainer(source_file.Open());
  const ResourceIndex index = source.index;
  const int32_t index_offset = source.index_offset;
  const int64_t data_start = int64_t{source.start} + kHeaderSize;

  FileStream old = TransferBlock(source, target_file.Open());
  if (!old.Close()) return "reading the block's data failed";
  if (!CloseContainer(std::move(source))) return "writing the copy failed";

  const std::vector<uint8_t> copy = target_file.Contents();
  if (copy.size() != static_cast<std::size_t>(index_offset) + StoredSize(index) + 8) {
    return "the copy's size differs from header, data, index and back-link";
  }
  if (index_offset > kHeaderSize &&
      !std::equal(copy.begin() + kHeaderSize, copy.begin() + index_offset,
                  bytes.begin() + data_start)) {
    return "the copy's resource data differ from the source's";
  }
  ResourceContainer reread = OpenContainer(target_file.Open());
  if (reread.found != ScanEnd::kFound || reread.start != 0) return "the copy's block is not found";
  if (reread.index != index || reread.index_offset != index_offset) {
    return "the copy's index differs from the source's";
  }
  return "";
}

// Writes the file's own block back where the file says it goes, as the tool does with a
// destination: nothing may fail, and the file may grow but never shrink.
std::string CheckCopyIntoItself(std::span<const uint8_t> bytes) {
  MemoryFile source_file(bytes);
  MemoryFile target_file(bytes);
  if (!source_file.ok() || !target_file.ok()) return "";
  ResourceContainer probe = OpenContainer(target_file.Open());
  if (probe.found != ScanEnd::kFound && probe.found != ScanEnd::kNotFound) return "";
  const int32_t start = probe.start;
  FileStream target = ReleaseStream(std::move(probe));
  if (!target.Seek(start)) return "seeking to the block's place failed";

  ResourceContainer source = OpenContainer(source_file.Open());
  FileStream old = TransferBlock(source, std::move(target));
  if (!old.Close()) return "reading the block's data failed";
  if (!CloseContainer(std::move(source))) return "writing the block back failed";
  if (target_file.Contents().size() < bytes.size()) return "the file was shortened";
  return "";
}

}  // namespace

std::string CheckContainer(std::span<const uint8_t> bytes) {
  MemoryFile file(bytes);
  if (!file.ok()) return "";
  {
    ResourceContainer container = OpenContainer(file.Open());
    if (std::string problem = CheckOpened(container, static_cast<int64_t>(bytes.size()));
        !problem.empty()) {
      return problem;
    }
  }
  if (std::string problem = CheckCopyToEmptyFile(bytes); !problem.empty()) return problem;
  return CheckCopyIntoItself(bytes);
}

}  // namespace grafter
