#include "grafter/resource_container.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace grafter {
namespace {

constexpr int64_t kMaxPosition = std::numeric_limits<int32_t>::max();
constexpr int32_t kRecordSize = 8;
// A DOS header is read as far as the word at 3Ch that holds the new header's position.
constexpr int32_t kDosHeaderSize = 0x3E;

constexpr uint16_t Tag(char low, char high) {
  return static_cast<uint16_t>(static_cast<uint8_t>(low) | static_cast<uint8_t>(high) << 8);
}
constexpr uint16_t kDosTag = Tag('M', 'Z');
constexpr uint16_t kNeTag = Tag('N', 'E');
constexpr uint16_t kFbTag = Tag('F', 'B');
constexpr uint16_t kNbTag = Tag('N', 'B');
constexpr uint16_t kBlockType = Tag('P', 'R');
constexpr uint16_t kBackLinkType = Tag('B', 'L');
constexpr uint16_t kHfType = Tag('H', 'F');
constexpr uint16_t kNb02Type = Tag('0', '2');

uint16_t Get16(std::span<const uint8_t> bytes, std::size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
int32_t Get32(std::span<const uint8_t> bytes, std::size_t at) {
  return static_cast<int32_t>(Get16(bytes, at) | uint32_t{Get16(bytes, at + 2)} << 16);
}

class ByteWriter {
 public:
  void Put8(uint8_t value) { bytes_.push_back(value); }
  void Put16(uint16_t value) {
    Put8(value & 0xFF);
    Put8(value >> 8);
  }
  // Wider values wrap to 32 bits, as the file stores them.
  void Put32(int64_t value) {
    const auto bits = static_cast<uint32_t>(value);
    Put16(bits & 0xFFFF);
    Put16(bits >> 16);
  }
  void PutText(std::string_view text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
  std::span<const uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

bool ReadAt(FileStream& stream, int64_t position, std::span<uint8_t> out) {
  return stream.ReadAt(position, out);
}

// What one step of the search decided at one position.
struct Step {
  enum Kind { kGoOn, kStop } kind = kStop;
  ScanEnd end = ScanEnd::kNotFound;  // when stopping
  int64_t next = 0;                  // when going on
  bool from_dos_header = false;      // the next record must be an NE header or a block
  bool from_ne_header = false;       // the next record is the file's last 8 bytes
  bool from_back_link = false;       // the next record must be the block header
  int32_t length = kRecordSize;      // bytes of the record read
};

Step ReadRecord(FileStream& stream, int64_t position, int64_t size) {
  std::array<uint8_t, kDosHeaderSize> header{};
  if (!ReadAt(stream, position, std::span(header).first(kRecordSize))) {
    return {.end = ScanEnd::kReadFailed};
  }
  const uint16_t signature = Get16(header, 0);
  const uint16_t type = Get16(header, 2);
  const int32_t record_size = Get32(header, 4);
  if (signature == kDosTag) {
    if (position + kDosHeaderSize > size) return {.end = ScanEnd::kNotNeExecutable};
    if (!ReadAt(stream, position + kRecordSize, std::span(header).subspan(kRecordSize))) {
      return {.end = ScanEnd::kReadFailed};
    }
    return {.kind = Step::kGoOn,
            .next = Get16(header, 0x3C),
            .from_dos_header = true,
            .length = kDosHeaderSize};
  }
  if (signature == kNeTag) {
    return {.kind = Step::kGoOn, .next = size - kRecordSize, .from_ne_header = true};
  }
  if (signature == kFbTag && type == kBlockType) return {.end = ScanEnd::kFound};
  if (signature == kFbTag && type == kBackLinkType) {
    return {.kind = Step::kGoOn,
            .next = position - (int64_t{record_size} - kRecordSize),
            .from_back_link = true};
  }
  if (signature == kFbTag && type == kHfType) return {.kind = Step::kGoOn, .next = position - 16};
  if (signature == kNbTag && type == kNb02Type) {
    return {.kind = Step::kGoOn, .next = position - record_size};
  }
  return {.end = ScanEnd::kNotFound};
}

// Reads the index of the block at container.start; false when it is damaged or unreadable.
bool ReadIndex(ResourceContainer& container) {
  FileStream& stream = container.stream;
  const int64_t size = stream.Size();
  const int64_t start = container.start;
  std::array<uint8_t, kHeaderSize> header{};
  if (start + kHeaderSize > size || !ReadAt(stream, start, header)) return false;
  const int32_t index_offset = Get32(header, 8);
  // The index starts after the header and holds at least its three counts and the final byte.
  if (index_offset < kHeaderSize || start + index_offset + 7 > size) return false;

  std::array<uint8_t, 9> fields{};
  if (!ReadAt(stream, start + index_offset, std::span(fields).first(6))) return false;
  const auto count = static_cast<int16_t>(Get16(fields, 0));
  const auto capacity = static_cast<int16_t>(Get16(fields, 2));
  if (count < 0 || count > capacity || count > kMaxEntries) return false;

  ResourceIndex index;
  index.capacity = std::min(capacity, kMaxEntries);
  index.growth_step = static_cast<int16_t>(Get16(fields, 4));
  index.entries.reserve(static_cast<std::size_t>(index.capacity));
  int64_t position = start + index_offset + 6;
  for (int i = 0; i < count; ++i) {
    if (position + 9 > size || !stream.Read(fields)) return false;
    ResourceEntry entry;
    entry.position = Get32(fields, 0);
    entry.size = Get32(fields, 4);
    const uint8_t key_length = fields[8];
    position += 9 + key_length;
    // Every resource has to lie inside the block's data, or copying the data would not carry it.
    if (entry.position < kHeaderSize || entry.size < 0 ||
        int64_t{entry.position} + entry.size > index_offset || position + 1 > size) {
      return false;
    }
    entry.key.resize(key_length);
    if (!stream.Read(std::span(reinterpret_cast<uint8_t*>(entry.key.data()), key_length))) {
      return false;
    }
    index.entries.push_back(std::move(entry));
  }
  std::array<uint8_t, 1> equal_keys{};
  if (!stream.Read(equal_keys)) return false;
  index.equal_keys_allowed = equal_keys[0];

  container.index_offset = index_offset;
  container.index = std::move(index);
  return true;
}

}  // namespace

int32_t StoredSize(const ResourceIndex& index) {
  int64_t size = 6 + 1;
  for (const ResourceEntry& entry : index.entries)
    size += 9 + entry.key.size();
  return static_cast<int32_t>(std::min(size, kMaxPosition));
}

std::string_view Describe(ScanEnd end) {
  switch (end) {
    case ScanEnd::kFound:
      return "a resource block was found";
    case ScanEnd::kNotFound:
      return "there is no resource block";
    case ScanEnd::kLoop:
      return "its headers and trailing records run in a loop";
    case ScanEnd::kOutsideFile:
      return "its headers or trailing records point outside the file";
    case ScanEnd::kNotNeExecutable:
      return "it is an executable but not an NE executable";
    case ScanEnd::kDeadEnd:
      return "its trailing records lead to no resource block";
    case ScanEnd::kTooLong:
      return "its headers and trailing records run on too long";
    case ScanEnd::kReadFailed:
      return "it could not be read";
    case ScanEnd::kDamagedIndex:
      return "its resource index is damaged";
  }
  return "unknown";
}

BlockLocation LocateBlock(FileStream& stream, int32_t from) {
  if (stream.Failed()) return {ScanEnd::kReadFailed, from};
  if (from < 0) return {ScanEnd::kOutsideFile, from};
  const int64_t size = stream.Size();
  int64_t position = from;
  if (position > size - kRecordSize) return {ScanEnd::kNotFound, from};

  // Loops are caught by comparing with a checkpoint that moves to the current position after
  // 1, 2, 4, ... steps: once inside a loop, the checkpoint is met again within the loop's
  // length, without remembering every position.
  int64_t checkpoint = position;
  uint64_t steps_since_checkpoint = 0;
  uint64_t steps_until_move = 1;
  Step previous{.kind = Step::kGoOn};
  int64_t previous_position = -1;
  std::vector<std::pair<int64_t, int64_t>> passed;  // where each record read lies
  for (int records = 1;; ++records) {
    if (records > kMaxScanSteps) return {ScanEnd::kTooLong, static_cast<int32_t>(position)};
    const Step step = ReadRecord(stream, position, size);
    const auto here = static_cast<int32_t>(position);
    // A DOS header leads to an NE header or, as a resource file may have one in front, straight
    // to a block header.
    if (previous.from_dos_header && step.end != ScanEnd::kReadFailed &&
        !(step.kind == Step::kGoOn && step.from_ne_header) && step.end != ScanEnd::kFound) {
      return {ScanEnd::kNotNeExecutable, here};
    }
    if (step.kind == Step::kStop) {
      // A block goes where nothing was recognised only at the first position or over the last
      // 8 bytes of an NE executable; anywhere else the trailing records are not to be trusted.
      const bool clean_end =
          step.end != ScanEnd::kNotFound || position == from || previous.from_ne_header;
      BlockLocation location{clean_end ? step.end : ScanEnd::kDeadEnd, here};
      if (step.end == ScanEnd::kFound && previous.from_back_link) {
        location.link_end = static_cast<int32_t>(previous_position + kRecordSize);
        passed.pop_back();
      }
      for (const auto& [begin, end] : passed) {
        if (end <= position) continue;
        if (begin < position) location.start_inside_record = true;
        if (begin >= position &&
            (location.passed_record_at < 0 || begin < location.passed_record_at)) {
          location.passed_record_at = begin;
        }
      }
      return location;
    }
    if (step.next < 0 || step.next > size - kRecordSize) return {ScanEnd::kOutsideFile, here};
    if (step.next == checkpoint) return {ScanEnd::kLoop, here};
    if (++steps_since_checkpoint == steps_until_move) {
      checkpoint = step.next;
      steps_since_checkpoint = 0;
      steps_until_move *= 2;
    }
    passed.emplace_back(position, position + step.length);
    previous_position = position;
    position = step.next;
    previous = step;
  }
}

ResourceContainer OpenContainer(FileStream stream) {
  ResourceContainer container;
  container.stream = std::move(stream);
  const BlockLocation location = LocateBlock(container.stream, 0);
  container.start = location.start;
  container.found = location.end;
  container.location = location;
  if (location.end == ScanEnd::kFound && !ReadIndex(container)) {
    container.found = container.stream.Failed() ? ScanEnd::kReadFailed : ScanEnd::kDamagedIndex;
    container.index_offset = kHeaderSize;
    container.index = ResourceIndex{};
  }
  return container;
}

FileStream TransferBlock(ResourceContainer& container, FileStream target) {
  FileStream old = std::move(container.stream);
  const int32_t new_start = target.Position();

  // The header is rewritten by WriteIndex; writing its final values here keeps the copy
  // independent of the source's header bytes and of a source without any block.
  ByteWriter header;
  header.PutText("FBPR");
  header.Put32(int64_t{container.index_offset} + StoredSize(container.index));
  header.Put32(container.index_offset);
  target.Write(header.bytes());

  int64_t remaining = container.index_offset - kHeaderSize;
  if (remaining > 0) old.Seek(static_cast<int32_t>(container.start + int64_t{kHeaderSize}));
  if (remaining > 0) old.CopyTo(target, remaining);

  container.stream = std::move(target);
  container.modified = true;
  container.start = new_start;
  return old;
}

bool WriteIndex(ResourceContainer& container) {
  if (!container.modified) return !container.stream.Failed();
  FileStream& stream = container.stream;
  const int64_t index_position = int64_t{container.start} + container.index_offset;
  if (container.start < 0 || index_position > kMaxPosition) return false;

  ByteWriter index;
  index.Put16(static_cast<uint16_t>(container.index.entries.size()));
  index.Put16(static_cast<uint16_t>(container.index.capacity));
  index.Put16(static_cast<uint16_t>(container.index.growth_step));
  for (const ResourceEntry& entry : container.index.entries) {
    index.Put32(entry.position);
    index.Put32(entry.size);
    index.Put8(static_cast<uint8_t>(entry.key.size()));
    index.PutText(entry.key);
  }
  index.Put8(container.index.equal_keys_allowed);
  stream.Seek(static_cast<int32_t>(index_position));
  stream.Write(index.bytes());

  const int32_t block_size = stream.Position() - container.start;
  const int64_t link_size = int64_t{block_size} + kRecordSize;
  ByteWriter back_link;
  back_link.PutText("FBBL");
  back_link.Put32(link_size);
  stream.Write(back_link.bytes());

  ByteWriter header;
  header.PutText("FBPR");
  header.Put32(block_size);
  header.Put32(container.index_offset);
  stream.Seek(container.start);
  stream.Write(header.bytes());
  stream.Flush();
  container.modified = false;
  return !stream.Failed();
}

bool CloseContainer(ResourceContainer container) {
  const bool written = WriteIndex(container);
  const bool closed = container.stream.Close();
  return written && closed;
}

FileStream ReleaseStream(ResourceContainer&& container) {
  return std::move(container.stream);
}

}  // namespace grafter
