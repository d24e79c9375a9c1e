#include "ide/text_document.h"

#include <gtest/gtest.h>

namespace ide {
namespace {

struct ParseCase {
  std::string bytes;
  std::vector<std::string> lines;
  LineEnding ending;
};

TEST(TextDocumentTest, ParsesLinesAndEndingAndSavesTheSameBytes) {
  const ParseCase cases[] = {
      {"", {""}, LineEnding::kCrLf},
      {"begin", {"begin"}, LineEnding::kCrLf},
      {"a\r\nb\r\n", {"a", "b", ""}, LineEnding::kCrLf},
      {"a\nb", {"a", "b"}, LineEnding::kLf},
      {"\n\n", {"", "", ""}, LineEnding::kLf},
      {"a\rb\n", {"a\rb", ""}, LineEnding::kLf},
      {"x\x1a", {"x\x1a"}, LineEnding::kCrLf},
  };
  for (const ParseCase& c : cases) {
    TextDocument document = ParseText(c.bytes);
    EXPECT_EQ(document.lines, c.lines) << c.bytes;
    EXPECT_EQ(document.ending, c.ending) << c.bytes;
    EXPECT_EQ(SerializeText(document), c.bytes);
  }
}

TEST(TextDocumentTest, MixedEndingsFollowTheFirstLineBreak) {
  TextDocument document = ParseText("a\nb\r\nc");
  EXPECT_EQ(document.lines, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(SerializeText(document), "a\nb\nc");
}

}  // namespace
}  // namespace ide
