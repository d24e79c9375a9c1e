#include "recase/lsp/position_encoding.h"

#include <gtest/gtest.h>

namespace recase::lsp {
namespace {

// "x := 'ä€𝄞'; y" : ä is 2 bytes / 1 unit, € 3 bytes / 1 unit, 𝄞 4 bytes / 2 units.
constexpr std::string_view kLine = "x := '\xC3\xA4\xE2\x82\xAC\xF0\x9D\x84\x9E'; y";

struct ColumnCase {
  std::size_t utf16_column;
  std::size_t byte_offset;
};

TEST(PositionEncodingTest, Utf16ColumnsCountSurrogatePairsAsTwo) {
  const ColumnCase cases[] = {
      {0, 0}, {6, 6}, {7, 8}, {8, 11}, {10, 15}, {11, 16}, {13, 18}, {14, 19},
  };
  for (const ColumnCase& c : cases) {
    EXPECT_EQ(ByteOffsetOfColumn(kLine, c.utf16_column, PositionEncoding::kUtf16), c.byte_offset)
        << c.utf16_column;
    EXPECT_EQ(ColumnOfByteOffset(kLine, c.byte_offset, PositionEncoding::kUtf16), c.utf16_column)
        << c.byte_offset;
  }
}

TEST(PositionEncodingTest, AWalkerGivesTheColumnsOfIncreasingOffsetsAsEachAlone) {
  // Offsets inside a character too: the walker has then passed it, as the single count does.
  const std::size_t offsets[] = {0, 0, 6, 7, 8, 9, 11, 12, 15, 16, 18, 19, 500};
  for (PositionEncoding encoding : {PositionEncoding::kUtf16, PositionEncoding::kUtf8}) {
    ColumnWalker walker(kLine, encoding);
    for (std::size_t offset : offsets)
      EXPECT_EQ(walker.ColumnOf(offset), ColumnOfByteOffset(kLine, offset, encoding)) << offset;
  }
}

TEST(PositionEncodingTest, ColumnInsideASurrogatePairGivesTheCharacterStart) {
  EXPECT_EQ(ByteOffsetOfColumn(kLine, 9, PositionEncoding::kUtf16), 11u);
}

TEST(PositionEncodingTest, ColumnsPastTheLineEndGiveTheLineLength) {
  EXPECT_EQ(ByteOffsetOfColumn(kLine, 500, PositionEncoding::kUtf16), kLine.size());
  EXPECT_EQ(ByteOffsetOfColumn(kLine, 500, PositionEncoding::kUtf8), kLine.size());
  EXPECT_EQ(ColumnOfByteOffset(kLine, 500, PositionEncoding::kUtf16), 14u);
}

TEST(PositionEncodingTest, Utf8ColumnsAreBytes) {
  EXPECT_EQ(ByteOffsetOfColumn(kLine, 11, PositionEncoding::kUtf8), 11u);
  EXPECT_EQ(ColumnOfByteOffset(kLine, 15, PositionEncoding::kUtf8), 15u);
}

TEST(PositionEncodingTest, BrokenSequencesNeverRunPastTheLine) {
  std::string_view broken = "a\xF0\x9D";  // a four-byte lead cut short
  EXPECT_EQ(ByteOffsetOfColumn(broken, 10, PositionEncoding::kUtf16), broken.size());
  EXPECT_EQ(ColumnOfByteOffset("\x80\x80z", 3, PositionEncoding::kUtf16), 3u);
}

}  // namespace
}  // namespace recase::lsp
