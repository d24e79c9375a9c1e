#include "grafter/graft.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grafter/test_fixtures.h"

namespace grafter {
namespace {

using testing::BlockBytes;
using testing::Bytes;
using testing::Concat;
using testing::NeExecutable;
using testing::PlainText;
using testing::ReadFile;
using testing::Record;
using testing::TempDir;
using testing::WriteFile;

Bytes Text(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// A block whose written size is `size` bytes (at least 37): header 12, one resource "R" of
// size - 37 bytes, index 17, back-link 8.
Bytes BlockOfSize(std::size_t size) {
  return BlockBytes({{"R", Bytes(size - 37, 'r')}});
}

class GraftTest : public ::testing::Test {
 protected:
  FileStream Open(const Bytes& bytes) {
    const std::string path = dir_.File("file" + std::to_string(files_++));
    WriteFile(path, bytes);
    return FileStream::OpenForReading(path);
  }
  ResourceContainer Source(const Bytes& bytes) { return OpenContainer(Open(bytes)); }
  Placement Place(const Bytes& bytes) {
    FileStream stream = Open(bytes);
    return PlaceBlock(stream);
  }

  TempDir dir_;
  int files_ = 0;
};

TEST_F(GraftTest, BlockSizesAsTheyAreWritten) {
  EXPECT_EQ(WrittenSize(Source(BlockOfSize(100))), 100);
  EXPECT_EQ(WrittenSize(Source(PlainText())), 27);  // the empty block
}

// Whether a block of each size may go where the destination's block of 100 bytes is, with
// and without records after it.
TEST_F(GraftTest, NewBlocksFitWhereTheyKeepTheWayToThem) {
  const Bytes exe = NeExecutable(300);
  const Bytes old_block = BlockOfSize(100);
  const Bytes trailer = Concat(Text("debug"), Record("NB02", 13));
  struct Case {
    std::string name;
    Bytes dest;
    std::vector<std::pair<std::size_t, bool>> sizes;  // new block size, fits
  };
  const std::vector<Case> cases = {
      // At the end of the file: longer blocks grow the file, shorter ones must leave the old
      // back-link whole, since the file keeps its length and is searched from its last 8 bytes.
      {"at the end",
       Concat(exe, old_block),
       {{100, true}, {92, true}, {37, true}, {93, false}, {99, false}, {101, true}, {5000, true}}},
      // Trailing records lead back to the old back-link: it stays or is replaced exactly.
      {"before trailing records",
       Concat(Concat(exe, old_block), trailer),
       {{100, true}, {92, true}, {93, false}, {99, false}, {101, false}, {5000, false}}},
      // A block at the front of a file with something else after it that nothing leads to.
      {"resource file with data after it",
       Concat(old_block, Text("notes")),
       {{100, true}, {93, true}, {101, false}}},
      // The same, but trailing records lead to its back-link.
      {"resource file before trailing records",
       Concat(old_block, trailer),
       {{100, true}, {92, true}, {93, false}, {101, false}}},
      {"resource file alone", old_block, {{100, true}, {93, false}, {92, true}, {101, true}}},
      {"NE without block", exe, {{37, true}, {5000, true}}},
      {"text", PlainText(), {{37, true}, {5000, true}}},
  };
  for (const Case& c : cases) {
    const Placement placement = Place(c.dest);
    for (const auto& [size, fits] : c.sizes) {
      SCOPED_TRACE(c.name + ", new block of " + std::to_string(size));
      EXPECT_EQ(Fits(placement, Source(BlockOfSize(size))), fits);
    }
  }
}

TEST_F(GraftTest, ResultHoldsTheDestinationAroundTheNewBlock) {
  const Bytes exe = NeExecutable(300);
  const Bytes old_block = BlockOfSize(200);
  const Bytes trailer = Concat(Text("debug"), Record("NB02", 13));
  const Bytes dest_bytes = Concat(Concat(exe, old_block), trailer);
  const Bytes new_block = BlockOfSize(120);

  FileStream dest = Open(dest_bytes);
  const Placement placement = PlaceBlock(dest);
  ASSERT_EQ(placement.start, 300);
  ResourceContainer source = Source(new_block);
  ASSERT_TRUE(Fits(placement, source));
  const std::string out_path = dir_.File("out");
  FileStream out = FileStream::CreateNew(out_path);
  ASSERT_EQ(WriteGrafted(source, &dest, placement, out), GraftEnd::kDone);
  ASSERT_TRUE(out.Close());

  Bytes expected = Concat(exe, new_block);
  expected.insert(expected.end(), dest_bytes.begin() + 420, dest_bytes.end());
  EXPECT_EQ(ReadFile(out_path), expected);
  EXPECT_EQ(OpenContainer(FileStream::OpenForReading(out_path)).start, 300);
}

TEST_F(GraftTest, CopyBytesCarriesLongAndShortRuns) {
  Bytes data(3 << 20);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i % 251);
  FileStream from = Open(data);
  for (const int64_t count : {int64_t{0}, int64_t{1}, int64_t{70000}, int64_t{(2 << 20) + 5}}) {
    SCOPED_TRACE(count);
    const std::string path = dir_.File("copy" + std::to_string(count));
    FileStream to = FileStream::CreateNew(path);
    ASSERT_TRUE(from.Seek(17));
    ASSERT_TRUE(CopyBytes(from, to, count));
    ASSERT_TRUE(to.Close());
    EXPECT_EQ(ReadFile(path), Bytes(data.begin() + 17, data.begin() + 17 + count));
  }
  FileStream to = FileStream::CreateNew(dir_.File("past-the-end"));
  ASSERT_TRUE(from.Seek(static_cast<int32_t>(data.size() - 10)));
  EXPECT_FALSE(CopyBytes(from, to, 20));
}

}  // namespace
}  // namespace grafter
