#include "grafter/fuzz/container_check.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "grafter/graft.h"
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

// Puts the block of `source_bytes` into `dest_bytes` as the tool does, into a third file, and
// checks the result: the destination's bytes around the block unchanged, the block's header,
// data, index and back-link as the source's, the block found again where it was put, and a
// second run giving the same bytes.
std::string CheckGraft(std::span<const uint8_t> source_bytes, std::span<const uint8_t> dest_bytes,
                       bool second_run = true) {
  MemoryFile source_file(source_bytes);
  MemoryFile dest_file(dest_bytes);
  MemoryFile out_file({});
  if (!source_file.ok() || !dest_file.ok() || !out_file.ok()) return "";
  ResourceContainer source = OpenContainer(source_file.Open());
  if (source.found != ScanEnd::kFound && source.found != ScanEnd::kNotFound) return "";
  FileStream dest = dest_file.Open();
  const Placement placement = PlaceBlock(dest);
  if (placement.end != ScanEnd::kFound && placement.end != ScanEnd::kNotFound) return "";
  if (placement.over_header || !Fits(placement, source)) return "";

  const ResourceIndex index = source.index;
  const int32_t index_offset = source.index_offset;
  const int64_t data_start = int64_t{source.start} + kHeaderSize;
  const int64_t written = WrittenSize(source);
  FileStream out = out_file.Open();
  if (WriteGrafted(source, &dest, placement, out) != GraftEnd::kDone) return "grafting failed";
  if (!out.Close()) return "closing the result failed";

  const std::vector<uint8_t> result = out_file.Contents();
  const int64_t start = placement.start;
  const int64_t end = start + written;
  if (start < 0 || start > static_cast<int64_t>(dest_bytes.size())) return "a block outside";
  if (static_cast<int64_t>(result.size()) !=
      std::max<int64_t>(static_cast<int64_t>(dest_bytes.size()), end)) {
    return "the result's size is not the destination's, grown to hold the block";
  }
  if (!std::equal(result.begin(), result.begin() + start, dest_bytes.begin())) {
    return "bytes before the block changed";
  }
  if (end < static_cast<int64_t>(dest_bytes.size()) &&
      !std::equal(result.begin() + end, result.end(), dest_bytes.begin() + end)) {
    return "bytes after the block changed";
  }
  if (!std::equal(result.begin() + start + kHeaderSize, result.begin() + start + index_offset,
                  source_bytes.begin() + data_start)) {
    return "the block's data differ from the source's";
  }
  {
    MemoryFile reread_file(result);
    if (!reread_file.ok()) return "";
    ResourceContainer reread = OpenContainer(reread_file.Open());
    if (reread.found != ScanEnd::kFound || reread.start != start) {
      return "the grafted block is not found again where it was put";
    }
    if (reread.index != index || reread.index_offset != index_offset) {
      return "the grafted block's index differs from the source's";
    }
  }
  if (!second_run) return "";
  if (std::string problem = CheckGraft(source_bytes, result, false); !problem.empty()) {
    return "second run: " + problem;
  }
  // The second run must take the file, and give it back unchanged.
  MemoryFile again_source(source_bytes);
  MemoryFile again_dest(result);
  MemoryFile again_out({});
  if (!again_source.ok() || !again_dest.ok() || !again_out.ok()) return "";
  ResourceContainer source2 = OpenContainer(again_source.Open());
  FileStream dest2 = again_dest.Open();
  const Placement placement2 = PlaceBlock(dest2);
  if (placement2.end != ScanEnd::kFound || placement2.over_header || !Fits(placement2, source2)) {
    return "a second run with the same source refuses the first run's result";
  }
  FileStream out2 = again_out.Open();
  if (WriteGrafted(source2, &dest2, placement2, out2) != GraftEnd::kDone || !out2.Close()) {
    return "second run failed";
  }
  if (again_out.Contents() != result) return "a second run with the same source changes the file";
  return "";
}

// Destinations and sources of every kind the tool meets, to graft the fuzzed bytes with.
std::vector<uint8_t> SampleBlock() {
  // "FBPR", BlockSize 37, IndexOffset 17, data "hello", index with one entry "ICON", back-link.
  const uint8_t block[] = {'F', 'B', 'P', 'R', 37,  0,   0, 0,   17,  0,   0,   0,  'h', 'e', 'l',
                           'l', 'o', 1,   0,   8,   0,   8, 0,   12,  0,   0,   0,  5,   0,   0,
                           0,   4,   'I', 'C', 'O', 'N', 0, 'F', 'B', 'B', 'L', 45, 0,   0,   0};
  return std::vector<uint8_t>(std::begin(block), std::end(block));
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
  if (std::string problem = CheckCopyIntoItself(bytes); !problem.empty()) return problem;
  const std::vector<uint8_t> sample = SampleBlock();
  if (std::string problem = CheckGraft(sample, bytes); !problem.empty()) {
    return "as destination: " + problem;
  }
  if (std::string problem = CheckGraft(bytes, sample); !problem.empty()) {
    return "as source: " + problem;
  }
  if (std::string problem = CheckGraft(bytes, bytes); !problem.empty()) {
    return "as both: " + problem;
  }
  return "";
}

}  // namespace grafter
