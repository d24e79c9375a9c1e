/*
 * Tests UnifiedDiff in both forms. Each test builds a before and after text of equal length,
 * differing only in letter case, and checks the diff either byte for byte or for the pieces that
 * matter. WithoutEscapes removes the colour sequences so that a coloured diff can be compared with
 * the plain one.
 */
#include "recase/unified_diff.h"

#include <gtest/gtest.h>

#include <string>

namespace recase {
namespace {

// The text without its SGR sequences ("\x1b[...m").
std::string WithoutEscapes(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape is skipped up to and including its 'm': the loop's ++i steps past the 'm' that
    // find returned.
    if (text[i] == '\x1b') {
      i = text.find('m', i);
      continue;
    }
    plain += text[i];
  }
  return plain;
}

TEST(UnifiedDiffTest, PlainDiffHasNoEscapes) {
  const std::string diff = UnifiedDiff("a.pas", "x;\ny;\n", "X;\ny;\n");
  // Two lines only, so the hunk's context stops at the text's end and the count is 2.
  EXPECT_EQ(diff, "--- a.pas\n+++ a.pas\n@@ -1,2 +1,2 @@\n-x;\n+X;\n y;\n");
}

TEST(UnifiedDiffTest, ColouredAsDiffToolsColourEachKindOfLine) {
  // The last line "z" has no LF, so both its removed and its added forms are followed by the "No
  // newline" marker.
  const std::string diff = UnifiedDiff("a.pas", "x;\ny;\nz", "X;\ny;\nZ", DiffColour::kTerminal);
  EXPECT_EQ(diff,
            "\x1b[1m--- a.pas\x1b[m\n"
            "\x1b[1m+++ a.pas\x1b[m\n"
            "\x1b[36m@@ -1,3 +1,3 @@\x1b[m\n"
            "\x1b[31m-x;\x1b[m\n"
            "\x1b[32m+X;\x1b[m\n"
            " y;\n"
            "\x1b[31m-z\x1b[m\n\\ No newline at end of file\n"
            "\x1b[32m+Z\x1b[m\n\\ No newline at end of file\n");
}

TEST(UnifiedDiffTest, ColourEndsBeforeTheLineEnd) {
  // CR LF lines, and a last line ended by CR alone: the line end stays outside the colour, so
  // a pager or a terminal never carries the colour on to the next line.
  const std::string diff =
      UnifiedDiff("w.pas", "a;\r\nb;\r\nc;\r", "A;\r\nb;\r\nC;\r", DiffColour::kTerminal);
  EXPECT_NE(diff.find("\x1b[31m-a;\x1b[m\r\n"), std::string::npos) << diff;
  EXPECT_NE(diff.find("\x1b[32m+A;\x1b[m\r\n"), std::string::npos) << diff;
  EXPECT_NE(diff.find("\x1b[32m+C;\x1b[m\r\n\\ No newline"), std::string::npos) << diff;
}

TEST(UnifiedDiffTest, ColouringOnlyAddsEscapes) {
  for (const auto& [before, after] : std::vector<std::pair<std::string, std::string>>{
           {"a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n", "A\nb\nc\nd\ne\nf\ng\nh\ni\nJ\n"},
           {"a\r\n\r\nb", "A\r\n\r\nB"},
           {"one line without end", "ONE line without end"},
           {"\n\n\nx\n", "\n\n\nX\n"}}) {
    const std::string plain = UnifiedDiff("p", before, after);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(WithoutEscapes(UnifiedDiff("p", before, after, DiffColour::kTerminal)), plain);
  }
}

TEST(UnifiedDiffTest, EqualTextsGiveNothingInEitherForm) {
  EXPECT_EQ(UnifiedDiff("p", "a\n", "a\n"), "");
  EXPECT_EQ(UnifiedDiff("p", "a\n", "a\n", DiffColour::kTerminal), "");
}

}  // namespace
}  // namespace recase
