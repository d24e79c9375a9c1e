// The whole tool against a model of what it must do, written here from the file layout alone:
// real destinations and sources, mutated at random, go through the tool; every run the model
// refuses must end with exit code 1 and every file as it was, every run it accepts must leave
// exactly the model's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "grafter/resource_container.h"
#include "grafter/test_fixtures.h"
#include "grafter/tool.h"

namespace grafter {
namespace {

using testing::BlockBytes;
using testing::Bytes;
using testing::Concat;
using testing::DosHeaderBefore;
using testing::JumpingChain;
using testing::NeExecutable;
using testing::PlainText;
using testing::Record;
using testing::Snapshot;
using testing::TempDir;
using testing::WriteFile;

Bytes Text(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

int64_t U16(const Bytes& f, int64_t at) {
  return f[at] | f[at + 1] << 8;
}
int64_t I32(const Bytes& f, int64_t at) {
  return static_cast<int32_t>(f[at] | f[at + 1] << 8 | f[at + 2] << 16 |
                              static_cast<uint32_t>(f[at + 3]) << 24);
}
void Push32(Bytes& bytes, int64_t value) {
  for (int i = 0; i < 4; ++i)
    bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
}
bool Tag(const Bytes& f, int64_t at, std::string_view tag) {
  return std::equal(tag.begin(), tag.end(), f.begin() + at);
}

// What following the records from a position gives.
struct Walk {
  enum { kFound, kNoBlock, kBroken } end = kBroken;
  int64_t start = 0;
  int64_t link = -1;  // the back-link read just before the block header
  std::vector<std::pair<int64_t, int64_t>> passed;  // records read on the way, but that link
};

Walk Follow(const Bytes& f, int64_t from) {
  const auto size = static_cast<int64_t>(f.size());
  Walk walk;
  if (from > size - 8) {
    walk.end = Walk::kNoBlock;
    walk.start = from;
    return walk;
  }
  std::set<int64_t> seen;
  std::string came_from;
  int64_t position = from;
  int64_t last = -1;
  for (int reads = 1;; ++reads) {
    if (reads > kMaxScanSteps || !seen.insert(position).second) return walk;
    std::string kind;
    int64_t next = 0;
    int64_t length = 8;
    if (Tag(f, position, "MZ")) {
      if (position + 62 > size) return walk;
      kind = "MZ", next = U16(f, position + 0x3C), length = 62;
    } else if (Tag(f, position, "NE")) {
      kind = "NE", next = size - 8;
    } else if (Tag(f, position, "FBPR")) {
      kind = "PR";
    } else if (Tag(f, position, "FBBL")) {
      kind = "BL", next = position - (I32(f, position + 4) - 8);
    } else if (Tag(f, position, "FBHF")) {
      kind = "HF", next = position - 16;
    } else if (Tag(f, position, "NB02")) {
      kind = "02", next = position - I32(f, position + 4);
    }
    if (came_from == "MZ" && kind != "NE" && kind != "PR") return walk;
    if (kind == "PR") {
      walk.end = Walk::kFound;
      walk.start = position;
      if (came_from == "BL") {
        walk.link = last;
        walk.passed.pop_back();
      }
      return walk;
    }
    if (kind.empty()) {
      if (position != from && came_from != "NE") return walk;
      walk.end = Walk::kNoBlock;
      walk.start = position;
      return walk;
    }
    if (next < 0 || next > size - 8) return walk;
    walk.passed.emplace_back(position, position + length);
    came_from = kind;
    last = position;
    position = next;
  }
}

// A block's index as a reader takes it, or nothing when it is damaged; with the block's
// written bytes for it.
struct ModelIndex {
  int64_t index_offset = 12;
  int64_t stored_size = 7;  // as read
  Bytes written;            // the index as written back
};

std::optional<ModelIndex> ReadModelIndex(const Bytes& f, int64_t start) {
  const auto size = static_cast<int64_t>(f.size());
  if (start + 12 > size) return std::nullopt;
  ModelIndex index;
  index.index_offset = I32(f, start + 8);
  int64_t at = start + index.index_offset;
  if (index.index_offset < 12 || at + 7 > size) return std::nullopt;
  const auto count = static_cast<int16_t>(U16(f, at));
  const auto capacity = static_cast<int16_t>(U16(f, at + 2));
  if (count < 0 || count > capacity || count > 16380) return std::nullopt;
  index.written = {f.begin() + at, f.begin() + at + 6};
  const int16_t held = std::min<int16_t>(capacity, 16380);
  index.written[2] = held & 0xFF;
  index.written[3] = held >> 8;
  at += 6;
  for (int i = 0; i < count; ++i) {
    if (at + 9 > size) return std::nullopt;
    const int64_t position = I32(f, at);
    const int64_t length = I32(f, at + 4);
    const int64_t key = f[at + 8];
    if (position < 12 || length < 0 || position + length > index.index_offset ||
        at + 9 + key + 1 > size) {
      return std::nullopt;
    }
    index.written.insert(index.written.end(), f.begin() + at, f.begin() + at + 9 + key);
    at += 9 + key;
  }
  index.written.push_back(f[at]);
  index.stored_size = static_cast<int64_t>(index.written.size());
  return index;
}

// The destination's bytes after a run, or nothing when the run must refuse.
std::optional<Bytes> ModelRun(const Bytes& source, const std::optional<Bytes>& dest) {
  const Walk from_source = Follow(source, 0);
  if (from_source.end == Walk::kBroken) return std::nullopt;
  ModelIndex index;
  index.written = {0, 0, 0, 0, 8, 0, 0};
  int64_t data_at = 0;
  if (from_source.end == Walk::kFound) {
    const auto read = ReadModelIndex(source, from_source.start);
    if (!read) return std::nullopt;
    index = *read;
    data_at = from_source.start + 12;
  }
  const int64_t written = index.index_offset + static_cast<int64_t>(index.written.size()) + 8;
  Bytes block = Text("FBPR");
  Push32(block, written - 8);
  Push32(block, index.index_offset);
  block.insert(block.end(), source.begin() + data_at,
               source.begin() + data_at + index.index_offset - 12);
  block.insert(block.end(), index.written.begin(), index.written.end());
  block = Concat(block, Text("FBBL"));
  Push32(block, written);
  if (!dest) return block;

  const Bytes& f = *dest;
  const auto size = static_cast<int64_t>(f.size());
  const Walk walk = Follow(f, 0);
  if (walk.end == Walk::kBroken) return std::nullopt;
  const int64_t start = walk.start;
  const int64_t end = start + written;
  for (const auto& [begin, record_end] : walk.passed) {
    if (record_end > start && begin < end) return std::nullopt;  // over a header on the way
  }
  if (walk.end == Walk::kFound) {
    const auto old = ReadModelIndex(f, start);
    if (!old) return std::nullopt;
    int64_t link = walk.link;
    const int64_t old_end = start + old->index_offset + old->stored_size + 8;
    if (link < 0) {
      const Walk tail = Follow(f, size - 8);
      if (tail.end == Walk::kFound && tail.start == start && tail.link >= 0 &&
          tail.link + 8 >= old_end) {
        link = tail.link;
      }
    }
    const int64_t room = link >= 0 ? link + 8 : old_end;
    if (room < size && end > room) return std::nullopt;
    if (link >= 0 && !(end <= link || end == link + 8 || (link + 8 >= size && end > link + 8))) {
      return std::nullopt;
    }
  }
  Bytes after(f.begin(), f.begin() + start);
  after = Concat(after, block);
  if (size > end) after.insert(after.end(), f.begin() + end, f.end());
  return after;
}

class Mutator {
 public:
  explicit Mutator(uint32_t seed) : random_(seed) {}
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  Bytes Mutate(Bytes bytes, int count) {
    for (int i = 0; i < count && !bytes.empty(); ++i)
      MutateOnce(bytes);
    return bytes;
  }

 private:
  std::size_t Place(const Bytes& bytes) {
    return static_cast<std::size_t>(Pick(0, static_cast<int>(bytes.size()) - 1));
  }
  void MutateOnce(Bytes& bytes) {
    static constexpr std::array<std::string_view, 8> kTags = {"MZ", "NE", "FB", "NB",
                                                              "PR", "BL", "HF", "02"};
    const auto size = static_cast<int64_t>(bytes.size());
    const std::size_t at = Place(bytes);
    switch (Pick(0, 5)) {
      case 0:
        bytes[at] ^= static_cast<uint8_t>(1 << Pick(0, 7));
        break;
      case 1: {
        const std::string_view tag = kTags[Pick(0, kTags.size() - 1)];
        for (std::size_t i = 0; i < 2 && at + i < bytes.size(); ++i)
          bytes[at + i] = tag[i];
        break;
      }
      case 2: {  // a size or position that points somewhere in the file, or just off it
        const std::array<int64_t, 6> values = {
            0,
            8,
            static_cast<int64_t>(at) - Pick(0, static_cast<int>(size)),
            size - 8,
            static_cast<int64_t>(at) + Pick(-16, 16),
            Pick(-40, 40)};
        const auto value = static_cast<uint32_t>(values[Pick(0, values.size() - 1)]);
        for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
          bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
        break;
      }
      case 3:
        bytes.resize(at + Pick(0, 1) * (bytes.size() - at) / 2);
        break;
      case 4:
        for (int i = Pick(1, 24); i > 0; --i)
          bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), Pick(0, 255));
        break;
      case 5: {  // a record copied from elsewhere in the file
        const std::size_t from = Place(bytes);
        const std::size_t length = std::min<std::size_t>(8, bytes.size() - from);
        const Bytes chunk(bytes.begin() + from, bytes.begin() + from + length);
        for (std::size_t i = 0; i < chunk.size() && at + i < bytes.size(); ++i)
          bytes[at + i] = chunk[i];
        break;
      }
    }
  }
  std::mt19937 random_;
};

// Syncing every result to the disk only slows this test; syncing is tested on its own.
class NoSyncIo : public FileIo {
 public:
  int Sync(int) const override { return 0; }
};

TEST(ToolModelTest, RunsOnMutatedFilesDoWhatTheModelSays) {
  const Bytes small = BlockBytes({{"ICON", Text("pixels")}});
  const Bytes keys = BlockBytes({{"", Text("zero")}, {"MENU", Text("file edit")}, {"Z", {}}},
                                {.capacity = 20000, .growth_step = 4, .equal_keys_allowed = 1});
  const Bytes larger = BlockBytes({{"DATA", Bytes(700, 'd')}, {"ICON", Text("pixels!")}});
  const Bytes exe = NeExecutable(300);
  Bytes debug = Text("debug information");
  const Bytes trailer = Concat(debug, Record("NB02", static_cast<uint32_t>(debug.size() + 8)));
  // Trailing records whose way back to the block passes through a record inside the block's
  // data, 20 bytes after its start: a new block must not reach over that record.
  Bytes through_data = Concat(exe, larger);
  const std::size_t inside = exe.size() + 32;
  const std::size_t back_link = exe.size() + larger.size() - 8;
  testing::Put32At(through_data, inside + 4, static_cast<uint32_t>(inside - back_link));
  std::copy_n("NB02", 4, through_data.begin() + static_cast<std::ptrdiff_t>(inside));
  through_data = Concat(through_data, Text("more data"));
  through_data =
      Concat(through_data, Record("NB02", static_cast<uint32_t>(through_data.size() - inside)));
  const std::vector<Bytes> destinations = {
      through_data,
      Concat(exe, small),
      Concat(Concat(exe, small), trailer),
      Concat(exe, larger),
      Concat(Concat(exe, keys), trailer),
      Concat(Concat(exe, larger), Concat(Text("8 bytes!"), Record("FBHF", 0))),
      exe,
      small,
      Concat(larger, trailer),
      DosHeaderBefore(keys),
      JumpingChain(40, larger),
      PlainText(),
  };
  // Two bytes shorter than `small`: its back-link would end inside the old one.
  const Bytes slightly_shorter = BlockBytes({{"IC", Text("pixel")}});
  const std::vector<Bytes> sources = {
      small, keys, larger, PlainText(), slightly_shorter, exe, Concat(Concat(exe, keys), trailer)};

  TempDir dir;
  const std::string source_path = dir.File("source");
  const std::string dest_path = dir.File("dest");
  const NoSyncIo io;
  Mutator mutator(20261213);
  int accepted = 0;
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes source = sources[round % sources.size()];
    if (round % 4 == 0) source = mutator.Mutate(source, 1);
    std::optional<Bytes> dest = destinations[(round / sources.size()) % destinations.size()];
    if (round % 17 == 0) {
      dest.reset();
    } else {
      dest = mutator.Mutate(*dest, mutator.Pick(1, 3));
    }
    std::filesystem::remove(dest_path);
    WriteFile(source_path, source);
    if (dest) WriteFile(dest_path, *dest);
    const auto before = Snapshot(dir.path());

    std::ostringstream out;
    const std::vector<std::string> arguments = {source_path, dest_path};
    const int code = RunGrafter(arguments, out, io);
    const std::optional<Bytes> expected = ModelRun(source, dest);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + out.str());
    if (expected) {
      ++accepted;
      ASSERT_EQ(code, 0);
      auto after = before;
      after["dest"] = *expected;
      ASSERT_EQ(Snapshot(dir.path()), after);
    } else {
      ++refused;
      ASSERT_EQ(code, 1);
      ASSERT_EQ(Snapshot(dir.path()), before);
    }
  }
  // Both kinds of run must be common, or the comparison proves little.
  EXPECT_GT(accepted, 600);
  EXPECT_GT(refused, 600);
}

}  // namespace
}  // namespace grafter
