#pragma once
// The resource block: named resources stored either alone in a file or at the end of an NE
// executable, found from the front of the file by following headers and trailing records.
//
// Layout from the block's start S (little-endian, offsets from S):
//   0 "FBPR", 4 BlockSize, 8 IndexOffset, 12 resource data, IndexOffset the index,
//   BlockSize "FBBL", BlockSize + 4 LinkSize (= BlockSize + 8).
// Index: count, capacity, growth step (16-bit each), count entries (position 32, size 32,
// key length 8, key bytes), then the equal-keys byte.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "grafter/stream.h"

namespace grafter {

inline constexpr int32_t kHeaderSize = 12;
// A reader holds at most this many entries.
inline constexpr int16_t kMaxEntries = 16380;
// Records a search reads at most before it gives the file up as damaged. A real file needs a
// handful (a DOS header, an NE header, a few trailing records, the back-link and the block
// header); the limit keeps a hostile file whose records jump about from costing more than about
// a thousand small reads, while leaving room for long chains of trailing records.
inline constexpr int kMaxScanSteps = 1024;

struct ResourceEntry {
  int32_t position = 0;  // from the block's start
  int32_t size = 0;
  std::string key;  // 0 to 255 bytes

  bool operator==(const ResourceEntry&) const = default;
};

struct ResourceIndex {
  std::vector<ResourceEntry> entries;  // in stored order; the count is entries.size()
  int16_t capacity = 0;                // as held: a stored capacity above kMaxEntries is cut
  int16_t growth_step = 8;
  uint8_t equal_keys_allowed = 0;

  bool operator==(const ResourceIndex&) const = default;
};

// Bytes the index takes on disk.
int32_t StoredSize(const ResourceIndex& index);

// How a search for a block ended. Only kFound and kNotFound are clean ends; every other end
// means the file's headers or trailing records are damaged or of a kind not handled here.
enum class ScanEnd {
  kFound,            // a block header at `start`
  kNotFound,         // no block; `start` is where one goes
  kLoop,             // the records lead back to a position already visited
  kOutsideFile,      // a record points before the file's start or past its end
  kNotNeExecutable,  // a DOS header leads to something other than an NE header
  kDeadEnd,          // trailing records lead to something that is no record
  kTooLong,          // more than kMaxScanSteps records without an end
  kReadFailed,       // the stream failed while reading
  kDamagedIndex,     // a block was found but its index cannot be taken as it is
};

std::string_view Describe(ScanEnd end);

struct BlockLocation {
  ScanEnd end = ScanEnd::kNotFound;
  int32_t start = 0;
  // When the block was reached through a back-link: where that back-link ends. Whatever lies
  // from there on is not the block's, however long the block's header says it is. -1 otherwise.
  int32_t link_end = -1;
  // Records that the search passed on its way to `start` (not counting the back-link it came
  // through) must stay as they are, or the block could not be found again: the lowest position
  // at or after `start` where such a record begins, or -1; and whether one of them covers
  // `start` itself.
  int64_t passed_record_at = -1;
  bool start_inside_record = false;
};

// Follows the recognised records from `from` to the block header or to the place where a block
// would go: `from` itself, or the last 8 bytes of an NE executable. Each record is read with one
// small positioned read. Always ends: a position that repeats or leaves the file, or more than
// kMaxScanSteps records, stops the search.
BlockLocation LocateBlock(FileStream& stream, int32_t from);

struct ResourceContainer {
  FileStream stream;
  bool modified = false;  // the stream lacks the index, back-link and header that match
  int32_t start = 0;      // the block's start, or where a block will be written
  int32_t index_offset = kHeaderSize;
  ResourceIndex index;
  // How the opening search ended. Unless it is kFound, the container holds an empty index.
  ScanEnd found = ScanEnd::kNotFound;
  // How the search ended, in full.
  BlockLocation location;
};

// Takes the stream (positioned at 0 for a new file), locates the block and reads its index.
ResourceContainer OpenContainer(FileStream stream);

// Writes the block's header and copies its resource data to `target` at its current position,
// then moves the container onto `target`; returns the container's former stream for the caller
// to close. The index, back-link and final header follow with the next WriteIndex.
FileStream TransferBlock(ResourceContainer& container, FileStream target);

// Writes index, back-link and header when the container is modified. The file is never
// shortened. False when the stream failed.
bool WriteIndex(ResourceContainer& container);

// WriteIndex, then closes the stream. False when any write or the close failed.
bool CloseContainer(ResourceContainer container);

// Drops the container without writing anything and hands its stream back.
FileStream ReleaseStream(ResourceContainer&& container);

}  // namespace grafter
