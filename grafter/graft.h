#pragma once
// Puts the source's resource block into a destination's bytes: finds where the destination's
// block is or would go and how far a new block may reach there, then writes the whole result,
// the destination's own bytes around the new block, into a separate, empty stream.

#include <cstdint>

#include "grafter/resource_container.h"
#include "grafter/stream.h"

namespace grafter {

struct Placement {
  ScanEnd end = ScanEnd::kNotFound;  // only kFound and kNotFound let a block go in
  int32_t start = 0;                 // where the block goes
  // A new block may reach up to this position and no further, because what follows belongs to
  // other records; -1 when nothing follows and the file may grow.
  int64_t room_end = -1;
  // Where the back-link lies that leads to the block from behind (from the file's last 8 bytes
  // or from trailing records), or -1. A new block must end exactly where it ends (its own
  // back-link then takes its place), leave it whole, or, when it ends the file, reach past it.
  int64_t link_at = -1;
  int64_t size = 0;  // the destination's
  // The block would start inside a header that leads to it (a DOS or NE header), so writing it
  // would lose the way to it.
  bool over_header = false;
};

// Searches `destination` from its start. When its block was found without passing its
// back-link (a block at the front of the file), a search from the file's last 8 bytes may still
// lead to it, and the back-link met there tells how far the old block reached.
Placement PlaceBlock(FileStream& destination);

// Bytes the source's block takes once written: header, data, index, back-link.
int64_t WrittenSize(const ResourceContainer& source);

// Whether the source's block fits at the placement without reaching over the records after it.
bool Fits(const Placement& placement, const ResourceContainer& source);

enum class GraftEnd { kDone, kSourceReadFailed, kDestinationReadFailed, kWriteFailed };

// Writes into `out` (empty) the destination's bytes before placement.start, the source's block
// (header, resource data, index, back-link), and the destination's bytes after the block's end
// (a file is never shortened). `destination` is null for a destination that does not exist yet.
// The source container is used up: afterwards it holds nothing of use.
GraftEnd WriteGrafted(ResourceContainer& source, FileStream* destination,
                      const Placement& placement, FileStream& out);

// Copies `count` bytes from `from`'s position to `to`'s position; false when either failed.
bool CopyBytes(FileStream& from, FileStream& to, int64_t count);

}  // namespace grafter
