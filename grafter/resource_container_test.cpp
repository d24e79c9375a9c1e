#include "grafter/resource_container.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "grafter/test_fixtures.h"

namespace grafter {
namespace {

using testing::Append16;
using testing::Append32;
using testing::AppendText;
using testing::BlockBytes;
using testing::BlockSizeOf;
using testing::Bytes;
using testing::Concat;
using testing::DosHeaderBefore;
using testing::ExecutableWithHeader;
using testing::IndexOffsetOf;
using testing::JumpingChain;
using testing::NeExecutable;
using testing::PlainText;
using testing::Put32At;
using testing::ReadFile;
using testing::Record;
using testing::Resource;
using testing::TempDir;
using testing::WriteFile;

Bytes Text(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

const Bytes& IconBlock() {
  static const Bytes block = BlockBytes({{"ICON", Text("pixels")}});
  return block;
}

class ContainerTest : public ::testing::Test {
 protected:
  // Writes the bytes to a fresh file and opens it for update.
  FileStream Open(const Bytes& bytes) {
    const std::string path = dir_.File("file" + std::to_string(files_++));
    WriteFile(path, bytes);
    last_path_ = path;
    return FileStream::OpenForUpdate(path);
  }
  BlockLocation Locate(const Bytes& bytes) {
    FileStream stream = Open(bytes);
    return LocateBlock(stream, 0);
  }

  TempDir dir_;
  int files_ = 0;
  std::string last_path_;
};

struct ScanCase {
  std::string name;
  Bytes file;
  ScanEnd end;
  int32_t start;
};

std::vector<ScanCase> ScanCases() {
  const Bytes exe = NeExecutable(200);
  const Bytes block = IconBlock();
  const auto block_at = static_cast<int32_t>(exe.size());
  const Bytes exe_with_block = Concat(exe, block);

  // Trailing records after the block: "NB02" whose size reaches back to the back-link, and
  // "FBHF" that steps back 16 bytes over itself and 8 bytes of its own data.
  Bytes nb02_trailer = Text("debug");
  Append32(nb02_trailer, 0);
  nb02_trailer = Concat(nb02_trailer, Record("NB02", 5 + 4 + 8));
  const Bytes hf_trailer = Concat(Text("12345678"), Record("FBHF", 0));

  Bytes mz_loop = NeExecutable(200);
  mz_loop[0x3C] = 0;
  Bytes mz_past_end = NeExecutable(200);
  mz_past_end[0x3C] = 0xFF;
  mz_past_end[0x3D] = 0x7F;
  Bytes short_mz = NeExecutable(200);
  short_mz.resize(40);

  // Back-links that point before the file, at themselves and at each other.
  const Bytes link_before_start = Concat(exe, Record("FBBL", 1000));
  const Bytes link_to_itself = Concat(exe, Record("FBBL", 8));
  Bytes two_links = Concat(exe, Record("FBBL", 0));               // forward to the next record
  two_links = Concat(two_links, Record("NB02", 8));               // and back again
  const Bytes link_into_code = Concat(exe, Record("FBBL", 108));  // lands in the filler
  Bytes forward_past_end = Concat(exe, Record("NB02", static_cast<uint32_t>(-100)));

  // A long run of "FBHF" records stepping back 16 bytes each to a block: long, but no loop.
  Bytes long_chain = Concat(exe, block);
  for (int i = 0; i < 500; ++i)
    long_chain = Concat(long_chain, Concat(Text("pad-pad-"), Record("FBHF", 0)));

  return {
      {"empty", {}, ScanEnd::kNotFound, 0},
      {"shorter than a record", Text("abcde"), ScanEnd::kNotFound, 0},
      {"plain text", PlainText(), ScanEnd::kNotFound, 0},
      {"unknown block type", Concat(Record("FBXX", 0), PlainText()), ScanEnd::kNotFound, 0},
      {"unknown NB type", Concat(Record("NB11", 0), PlainText()), ScanEnd::kNotFound, 0},
      {"resource file", block, ScanEnd::kFound, 0},
      {"NE without block", exe, ScanEnd::kNotFound, 192},
      {"NE with block", exe_with_block, ScanEnd::kFound, block_at},
      {"NE with block and NB02", Concat(exe_with_block, nb02_trailer), ScanEnd::kFound, block_at},
      {"NE with block and HF", Concat(exe_with_block, hf_trailer), ScanEnd::kFound, block_at},
      {"long HF chain", long_chain, ScanEnd::kFound, block_at},
      {"MZ pointing at itself", mz_loop, ScanEnd::kLoop, 0},
      {"MZ pointing past the end", mz_past_end, ScanEnd::kOutsideFile, 0},
      {"MZ cut short", short_mz, ScanEnd::kNotNeExecutable, 0},
      {"PE executable", ExecutableWithHeader("PE", 200), ScanEnd::kNotNeExecutable, 0x40},
      {"LX executable", ExecutableWithHeader("LX", 200), ScanEnd::kNotNeExecutable, 0x40},
      {"NE header in the last 8 bytes", Concat(Text("NE"), Text("xxxxxx")), ScanEnd::kLoop, 0},
      {"back-link before the start", link_before_start, ScanEnd::kOutsideFile, 200},
      {"back-link to itself", link_to_itself, ScanEnd::kLoop, 200},
      {"two records in a loop", two_links, ScanEnd::kLoop, 208},
      {"back-link into code", link_into_code, ScanEnd::kDeadEnd, 100},
      {"NB02 past the end", forward_past_end, ScanEnd::kOutsideFile, 200},
      {"DOS header straight before a block", DosHeaderBefore(block), ScanEnd::kFound, 0x40},
      {"DOS header before FBXX", DosHeaderBefore(Record("FBXX", 0)), ScanEnd::kNotNeExecutable,
       0x40},
      // 2 * pairs + 4 records: 1024 is the most a search reads.
      {"records jumping 510 times", JumpingChain(510, block), ScanEnd::kFound, 0x48},
      // It stops at the back-link after the chain (at 80h, after the block, + 16 per pair),
      // whose read would be the 1025th.
      {"records jumping 511 times", JumpingChain(511, block), ScanEnd::kTooLong, 0x80 + 16 * 511},
  };
}

TEST_F(ContainerTest, SearchEndsAsTheRecordsSay) {
  for (const ScanCase& scan : ScanCases()) {
    SCOPED_TRACE(scan.name);
    const BlockLocation location = Locate(scan.file);
    EXPECT_EQ(location.end, scan.end) << Describe(location.end);
    EXPECT_EQ(location.start, scan.start);
  }
}

// What the search tells about the records around the block it found.
TEST_F(ContainerTest, SearchTellsWhichRecordsLeadToTheBlock) {
  const Bytes exe = NeExecutable(200);
  const Bytes block = IconBlock();
  const auto link = static_cast<int64_t>(exe.size() + block.size() - 8);

  BlockLocation plain = Locate(Concat(exe, block));
  EXPECT_EQ(plain.link_end, link + 8);
  EXPECT_EQ(plain.passed_record_at, -1);  // the DOS and NE headers lie before the block
  EXPECT_FALSE(plain.start_inside_record);

  const Bytes with_trailer =
      Concat(Concat(exe, block), Concat(Text("12345678"), Record("FBHF", 0)));
  BlockLocation trailer = Locate(with_trailer);
  EXPECT_EQ(trailer.link_end, link + 8);
  EXPECT_EQ(trailer.passed_record_at, link + 16);  // the "FBHF" record

  EXPECT_EQ(Locate(block).link_end, -1);  // found at once
  EXPECT_EQ(Locate(DosHeaderBefore(block)).link_end, -1);

  // An NE header in the file's last 12 bytes: the block would go over its last 4 bytes.
  Bytes late_ne = NeExecutable(200);
  late_ne[0x3C] = 200 - 12;
  late_ne[200 - 12] = 'N';
  late_ne[200 - 11] = 'E';
  BlockLocation over = Locate(late_ne);
  EXPECT_EQ(over.end, ScanEnd::kNotFound);
  EXPECT_EQ(over.start, 192);
  EXPECT_TRUE(over.start_inside_record);
}

TEST_F(ContainerTest, SearchOnAFailedStreamFindsNothing) {
  FileStream stream;
  EXPECT_EQ(LocateBlock(stream, 0).end, ScanEnd::kReadFailed);
}

TEST_F(ContainerTest, OpenReadsTheIndex) {
  const Bytes long_key(255, 'k');
  const Bytes block = BlockBytes({{"", Text("empty key")},
                                  {"ICON", Text("pixels")},
                                  {std::string(long_key.begin(), long_key.end()), Text("z")}},
                                 {.capacity = 24, .growth_step = 16, .equal_keys_allowed = 1});
  ResourceContainer container = OpenContainer(Open(Concat(NeExecutable(300), block)));
  ASSERT_EQ(container.found, ScanEnd::kFound);
  EXPECT_EQ(container.start, 300);
  EXPECT_FALSE(container.modified);
  EXPECT_EQ(container.index_offset, 12 + 9 + 6 + 1);
  const ResourceIndex expected{
      .entries = {{12, 9, ""}, {21, 6, "ICON"}, {27, 1, std::string(255, 'k')}},
      .capacity = 24,
      .growth_step = 16,
      .equal_keys_allowed = 1};
  EXPECT_EQ(container.index, expected);
}

TEST_F(ContainerTest, CapacityAboveTheLimitIsHeldAsTheLimit) {
  Bytes block = BlockBytes({{"A", Text("a")}}, {.capacity = 30000});
  ResourceContainer container = OpenContainer(Open(block));
  ASSERT_EQ(container.found, ScanEnd::kFound);
  EXPECT_EQ(container.index.capacity, 16380);
}

TEST_F(ContainerTest, NoBlockGivesAnEmptyIndex) {
  ResourceContainer container = OpenContainer(Open(PlainText()));
  EXPECT_EQ(container.found, ScanEnd::kNotFound);
  EXPECT_EQ(container.start, 0);
  EXPECT_EQ(container.index_offset, 12);
  EXPECT_EQ(container.index, ResourceIndex{});
  EXPECT_EQ(container.index.growth_step, 8);
}

// Each case damages one field of a valid block with two entries.
TEST_F(ContainerTest, DamagedIndexesAreRefused) {
  const Bytes good = BlockBytes({{"A", Text("aaaa")}, {"B", Text("bb")}});
  const std::size_t index_at = IndexOffsetOf(good);  // 18
  const std::size_t first_entry = index_at + 6;
  const std::size_t second_entry = first_entry + 9 + 1;
  struct Damage {
    std::string name;
    std::size_t at;
    uint32_t value;
    int width;
  };
  const std::vector<Damage> damages = {
      {"negative count", index_at, 0xFFFF, 2},
      {"count above capacity", index_at + 2, 1, 2},
      {"count above the limit", index_at, 16381, 2},
      {"negative position", first_entry, 0xFFFFFFF0, 4},
      {"negative size", second_entry + 4, 0xFFFFFFFF, 4},
      {"entry inside the header", first_entry, 4, 4},
      {"entry past the data", second_entry + 4, 3, 4},
      {"index offset inside the header", 8, 11, 4},
      {"index offset past the end", 8, 1000, 4},
      {"third entry missing", index_at, 3, 2},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    Bytes bytes = good;
    if (damage.name == "count above the limit") {
      bytes[index_at + 2] = 0xFF;  // capacity 7FFFh, so only the limit is broken
      bytes[index_at + 3] = 0x7F;
    }
    if (damage.width == 2) {
      bytes[damage.at] = damage.value & 0xFF;
      bytes[damage.at + 1] = (damage.value >> 8) & 0xFF;
    } else {
      Put32At(bytes, damage.at, damage.value);
    }
    ResourceContainer container = OpenContainer(Open(bytes));
    EXPECT_EQ(container.found, ScanEnd::kDamagedIndex);
    EXPECT_EQ(container.index, ResourceIndex{});
    EXPECT_EQ(container.index_offset, 12);
    EXPECT_FALSE(container.stream.Failed());
  }
  EXPECT_EQ(OpenContainer(Open(good)).found, ScanEnd::kFound);
}

TEST_F(ContainerTest, CopyIntoAnEmptyFileGivesTheWritersBytes) {
  const Bytes source = BlockBytes({{"", Text("x")}, {std::string(255, 'K'), Text("payload")}});
  ResourceContainer container = OpenContainer(Open(source));
  FileStream target = Open({});
  const std::string target_path = last_path_;
  FileStream old = TransferBlock(container, std::move(target));
  EXPECT_TRUE(container.modified);
  EXPECT_EQ(container.start, 0);
  EXPECT_TRUE(old.Close());
  EXPECT_TRUE(CloseContainer(std::move(container)));
  EXPECT_EQ(ReadFile(target_path), source);
}

TEST_F(ContainerTest, NoBlockGivesThe27ByteEmptyBlock) {
  ResourceContainer container = OpenContainer(Open(PlainText()));
  FileStream target = Open({});
  const std::string target_path = last_path_;
  TransferBlock(container, std::move(target)).Close();
  ASSERT_TRUE(CloseContainer(std::move(container)));

  Bytes expected;
  AppendText(expected, "FBPR");
  Append32(expected, 19);
  Append32(expected, 12);
  Append16(expected, 0);  // count
  Append16(expected, 0);  // capacity
  Append16(expected, 8);  // growth step
  expected.push_back(0);  // equal keys allowed
  AppendText(expected, "FBBL");
  Append32(expected, 27);
  EXPECT_EQ(ReadFile(target_path), expected);
}

TEST_F(ContainerTest, BlockReplacesTheLastEightBytesOfAnExecutable) {
  const Bytes exe = NeExecutable(500);
  ResourceContainer probe = OpenContainer(Open(exe));
  const std::string exe_path = last_path_;
  ASSERT_EQ(probe.found, ScanEnd::kNotFound);
  ASSERT_EQ(probe.start, 492);
  FileStream target = ReleaseStream(std::move(probe));
  target.Seek(492);

  ResourceContainer container = OpenContainer(Open(IconBlock()));
  TransferBlock(container, std::move(target)).Close();
  ASSERT_TRUE(CloseContainer(std::move(container)));

  Bytes expected(exe.begin(), exe.end() - 8);
  expected = Concat(expected, IconBlock());
  EXPECT_EQ(ReadFile(exe_path), expected);
  ResourceContainer reread = OpenContainer(FileStream::OpenForReading(exe_path));
  EXPECT_EQ(reread.found, ScanEnd::kFound);
  EXPECT_EQ(reread.start, 492);
}

TEST_F(ContainerTest, ShorterBlockLeavesTheOldTailAndIsFoundThroughTheOldBackLink) {
  const Bytes exe = NeExecutable(300);
  const Bytes old_block = BlockBytes({{"OLD", Bytes(100, 'o')}, {"MORE", Bytes(50, 'm')}});
  const Bytes new_block = IconBlock();
  ResourceContainer probe = OpenContainer(Open(Concat(exe, old_block)));
  const std::string exe_path = last_path_;
  ASSERT_EQ(probe.found, ScanEnd::kFound);
  FileStream target = ReleaseStream(std::move(probe));
  target.Seek(300);
  ResourceContainer container = OpenContainer(Open(new_block));
  TransferBlock(container, std::move(target)).Close();
  ASSERT_TRUE(CloseContainer(std::move(container)));

  Bytes expected =
      Concat(Concat(exe, new_block), Bytes(old_block.begin() + new_block.size(), old_block.end()));
  EXPECT_EQ(ReadFile(exe_path), expected);
  ResourceContainer reread = OpenContainer(FileStream::OpenForReading(exe_path));
  EXPECT_EQ(reread.found, ScanEnd::kFound);
  EXPECT_EQ(reread.start, 300);
  EXPECT_EQ(reread.index.entries.size(), 1u);
}

TEST_F(ContainerTest, SourceCutShortAfterOpeningFailsTheCopy) {
  const Bytes source = BlockBytes({{"BIG", Bytes(100000, 'b')}});
  ResourceContainer container = OpenContainer(Open(source));
  ASSERT_EQ(container.found, ScanEnd::kFound);
  ASSERT_EQ(::truncate(last_path_.c_str(), 100), 0);
  FileStream old = TransferBlock(container, Open({}));
  EXPECT_TRUE(old.Failed());
}

TEST_F(ContainerTest, UnmodifiedContainerWritesNothing) {
  const Bytes source = Concat(IconBlock(), Text("tail"));
  ResourceContainer container = OpenContainer(Open(source));
  const std::string path = last_path_;
  EXPECT_TRUE(WriteIndex(container));
  EXPECT_TRUE(CloseContainer(std::move(container)));
  EXPECT_EQ(ReadFile(path), source);
}

TEST(StoredSizeTest, CountsFieldsEntriesAndKeys) {
  EXPECT_EQ(StoredSize(ResourceIndex{}), 7);
  ResourceIndex index{.entries = {{12, 1, "abc"}, {13, 1, ""}}};
  EXPECT_EQ(StoredSize(index), 7 + 12 + 9);
}

}  // namespace
}  // namespace grafter
