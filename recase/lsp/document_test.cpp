#include "recase/lsp/document.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace recase::lsp {
namespace {

std::vector<std::string> Lines(const Document& d) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < d.line_count(); ++i)
    lines.emplace_back(d.Line(i));
  return lines;
}

using Strings = std::vector<std::string>;

TEST(DocumentTest, LinesEndAtLfCrLfAndLoneCr) {
  Document d("begin\r\n  x;\ry\n\nend.");
  EXPECT_EQ(Lines(d), (Strings{"begin", "  x;", "y", "", "end."}));
  EXPECT_EQ(Lines(Document("a\n")), (Strings{"a", ""}));
  EXPECT_EQ(Lines(Document("")), (Strings{""}));
  EXPECT_EQ(Lines(Document("\r\r\n")), (Strings{"", "", ""}));
}

TEST(DocumentTest, OffsetsAndPositionsRoundTripAcrossLineEnds) {
  Document d("ab\r\ncd\ref");
  EXPECT_EQ(d.OffsetOf({1, 1}, PositionEncoding::kUtf16), 5u);
  EXPECT_EQ(d.OffsetOf({2, 0}, PositionEncoding::kUtf16), 7u);
  EXPECT_EQ(d.OffsetOf({0, 99}, PositionEncoding::kUtf16), 2u);  // not into the CR LF
  EXPECT_EQ(d.OffsetOf({7, 0}, PositionEncoding::kUtf16), d.text().size());
  EXPECT_EQ(d.PositionOf(5, PositionEncoding::kUtf16), (Position{1, 1}));
  EXPECT_EQ(d.PositionOf(3, PositionEncoding::kUtf16), (Position{0, 2}));  // the LF of CR LF
}

TEST(DocumentTest, EditsJoiningAndSplittingCrLfKeepLinesRight) {
  Document d("a\rb");
  d.Replace(2, 2, "\n");  // the CR and the new LF become one line end
  EXPECT_EQ(Lines(d), (Strings{"a", "b"}));
  d.Replace(1, 1, "x");  // "ax\r\nb"
  EXPECT_EQ(Lines(d), (Strings{"ax", "b"}));
  d.Replace(3, 3, "y");  // splits CR LF: "ax\ry\nb"
  EXPECT_EQ(Lines(d), (Strings{"ax", "y", "b"}));
  d.Replace(2, 5, "");  // "axb"
  EXPECT_EQ(Lines(d), (Strings{"axb"}));
}

TEST(DocumentTest, ReplaceForgetsOnlyStatesAfterTheChangedLine) {
  Document d("l0\nl1\nl2\nl3\n");
  for (uint8_t s = 0; s < 5; ++s)
    d.AppendKnownState(s);
  EXPECT_EQ(d.Replace(d.OffsetOf({2, 1}, PositionEncoding::kUtf8), 7, "X"), 2u);
  ASSERT_EQ(d.known_states().size(), 3u);
  EXPECT_EQ(d.known_states()[2], 2);
}

// Every random edit leaves the same lines as building the document afresh from its text.
TEST(DocumentTest, RandomEditsMatchAFreshDocument) {
  std::mt19937 rng(14);
  const std::string alphabet = "ab\r\n\r\n";
  auto random_text = [&](std::size_t max) {
    std::string s(rng() % (max + 1), ' ');
    for (char& c : s)
      c = alphabet[rng() % alphabet.size()];
    return s;
  };
  Document d(random_text(20));
  for (int step = 0; step < 20000; ++step) {
    std::size_t size = d.text().size();
    std::size_t from = size == 0 ? 0 : rng() % (size + 1);
    std::size_t to =
        from + (size == from ? 0 : rng() % (std::min<std::size_t>(size - from, 6) + 1));
    std::string insert = random_text(4);
    std::string expected = d.text();
    expected.replace(from, to - from, insert);
    std::vector<std::string> before = Lines(d);
    std::size_t first = d.Replace(from, to, insert);
    Document fresh(expected);
    ASSERT_EQ(d.text(), expected);
    ASSERT_EQ(Lines(d), Lines(fresh)) << "step " << step;
    for (std::size_t i = 0; i < fresh.line_count(); ++i)
      ASSERT_EQ(d.LineStart(i), fresh.LineStart(i));
    for (std::size_t i = 0; i < first; ++i)
      ASSERT_EQ(before[i], fresh.Line(i));
    if (d.text().size() > 200) d.ReplaceAll(random_text(20));
  }
}

}  // namespace
}  // namespace recase::lsp
