#include "casing/dos_text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "casing/testing/memory_file_system.h"

namespace kase {
namespace {

std::vector<std::string> ReadAll(const std::string& bytes, bool* failed = nullptr,
                                 long fail_after = -1) {
  MemoryFileSystem fs;
  fs.Put("f", bytes);
  fs.files["f"].fail_read_after = fail_after;
  auto source = fs.OpenRead("f");
  DosTextReader reader(*source);
  std::vector<std::string> lines;
  Text line;
  while (reader.NextLine(line))
    lines.push_back(line.str());
  if (failed) *failed = reader.failed();
  return lines;
}

using Lines = std::vector<std::string>;

TEST(DosTextReaderTest, LineEnds) {
  struct Case {
    std::string bytes;
    Lines lines;
  };
  const Case cases[] = {
      {"", {}},
      {"abc", {"abc"}},
      {"abc\r\ndef\r\n", {"abc", "def"}},
      {"abc\rdef\r", {"abc", "def"}},
      {"abc\ndef\n", {"abc", "def"}},  // a lone LF ends a line, as Linux editors write
      {"abc\ndef", {"abc", "def"}},
      {"abc\n\ndef", {"abc", "", "def"}},
      {"abc\n\rdef", {"abc", "", "def"}},      // LF then CR: two line ends
      {"abc\r\n\r\ndef", {"abc", "", "def"}},  // an empty line
      {"abc\r\r\ndef", {"abc", "", "def"}},    // only the LF right after a CR belongs to it
      {"abc\n\r\ndef", {"abc", "", "def"}},
      {"abc\r\n\ndef\r\n", {"abc", "", "def"}},
      {"abc\r\ndef\x1aghi\r\n", {"abc", "def"}},  // Ctrl-Z ends the file
      {"\x1a"
       "abc",
       {}},
      {"abc\r\x1a", {"abc"}},
      {"abc\r\n\x1a\r\n", {"abc"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadAll(c.bytes), c.lines) << testing::PrintToString(c.bytes);
}

TEST(DosTextReaderTest, OnlyTheFirst255CharactersOfALineCount) {
  std::string long_line(300, 'x');
  long_line[254] = 'y';
  long_line[255] = 'z';
  Lines lines = ReadAll(long_line + "\r\nnext\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 255u);
  EXPECT_EQ(lines[0].back(), 'y');
  EXPECT_EQ(lines[1], "next");
}

TEST(DosTextReaderTest, LinesAcrossBufferBoundaries) {
  // Lines of many lengths so that CR, LF and line starts fall on the 64 KiB buffer edges.
  std::string bytes;
  Lines expected;
  for (int i = 0; bytes.size() < 200000; ++i) {
    std::string line(i % 300, static_cast<char>('a' + i % 26));
    bytes += line + (i % 3 == 0 ? "\n" : "\r\n");
    expected.push_back(line.substr(0, 255));
  }
  EXPECT_EQ(ReadAll(bytes), expected);
}

TEST(DosTextReaderTest, AReadErrorEndsTheFileAndIsReported) {
  bool failed = false;
  Lines lines = ReadAll("abc\r\ndef\r\nghi\r\n", &failed, 7);
  EXPECT_TRUE(failed);
  EXPECT_EQ(lines, (Lines{"abc", "de"}));

  ReadAll("abc\r\n", &failed);
  EXPECT_FALSE(failed);
}

// Hands out its bytes in pieces of random size, so that line ends fall anywhere in the buffer.
class ChoppySource : public ByteSource {
 public:
  ChoppySource(std::string bytes, uint32_t seed) : bytes_(std::move(bytes)), rng_(seed) {}
  long Read(std::span<uint8_t> out) override {
    std::size_t n = std::min({out.size(), bytes_.size() - pos_, Piece()});
    std::memcpy(out.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }

 private:
  std::size_t Piece() {
    switch (rng_() % 4) {
      case 0:
        return 1 + rng_() % 3;
      case 1:
        return 1 + rng_() % 40;
      default:
        return 1 + rng_() % 100000;
    }
  }
  std::string bytes_;
  std::size_t pos_ = 0;
  std::mt19937 rng_;
};

// The rules of the reader, byte by byte: a line ends at CR (with an LF right behind it), at a
// lone LF, at Ctrl-Z or at the end; Ctrl-Z ends the file; a line keeps its first 255 bytes.
Lines PlainLines(const std::string& bytes) {
  Lines lines;
  std::size_t i = 0;
  while (i < bytes.size() && bytes[i] != '\x1a') {
    std::string line;
    while (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n' && bytes[i] != '\x1a')
      line += bytes[i++];
    if (i < bytes.size() && bytes[i] == '\r') {
      ++i;
      if (i < bytes.size() && bytes[i] == '\n') ++i;
    } else if (i < bytes.size() && bytes[i] == '\n') {
      ++i;
    }
    lines.push_back(line.substr(0, 255));
  }
  return lines;
}

TEST(DosTextReaderTest, ViewsOfRandomTextInRandomPiecesFollowTheRules) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 60; ++round) {
    std::string bytes;
    const std::size_t size = round % 10 == 0 ? 300000 : rng() % 3000;
    const int line_end_odds = 1 + static_cast<int>(rng() % 300);  // short and very long lines
    while (bytes.size() < size) {
      const int r = static_cast<int>(rng() % (line_end_odds + 3));
      bytes += r == 0 ? '\r' : r == 1 ? '\n' : r == 2 ? "\r\n"[rng() % 2] : "abX"[rng() % 3];
    }
    if (rng() % 4 == 0) bytes.insert(rng() % (bytes.size() + 1), 1, '\x1a');
    ChoppySource source(bytes, static_cast<uint32_t>(round));
    DosTextReader reader(source);
    Lines lines;
    std::string_view line;
    while (reader.NextLineView(line))
      lines.emplace_back(line);
    EXPECT_FALSE(reader.failed());
    ASSERT_EQ(lines, PlainLines(bytes)) << "round " << round;
  }
}

}  // namespace
}  // namespace kase
