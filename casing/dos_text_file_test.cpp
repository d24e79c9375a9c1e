#include "casing/dos_text_file.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kase
