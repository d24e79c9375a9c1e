#include "recase/lsp/document_edits.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

namespace recase::lsp {
namespace {

using Json = nlohmann::json;

Json Edit(std::size_t line, std::size_t from, std::size_t to, std::string text) {
  return {{"range",
           {{"start", {{"line", line}, {"character", from}}},
            {"end", {{"line", line}, {"character", to}}}}},
          {"newText", text}};
}

struct EditsCase {
  const char* name;
  std::string text;
  std::string recased;  // the lines from first_line on, up to where the re-cased lines end
  std::size_t first_line;
  PositionEncoding encoding;
  Json edits;
};

// A line with a character beyond the basic plane and one of two bytes before its identifiers:
// UTF-16 columns and byte columns differ.
const std::string kWide = "'\xC3\xA9\xF0\x9D\x84\x9E' abc := de";

TEST(DocumentEditsTest, EachRunOfChangedBytesIsOneEditAtItsColumns) {
  const EditsCase cases[] = {
      {"nothing changed", "abc def", "abc def", 0, PositionEncoding::kUtf16, Json::array()},
      {"runs split by unchanged bytes",
       "abc def",
       "ABC dEF",
       0,
       PositionEncoding::kUtf16,
       {Edit(0, 0, 3, "ABC"), Edit(0, 5, 7, "EF")}},
      {"one unchanged letter between two runs",
       "abcd",
       "AbCD",
       0,
       PositionEncoding::kUtf16,
       {Edit(0, 0, 1, "A"), Edit(0, 2, 4, "CD")}},
      {"UTF-16 columns",
       kWide,
       "'\xC3\xA9\xF0\x9D\x84\x9E' ABC := De",
       0,
       PositionEncoding::kUtf16,
       {Edit(0, 6, 9, "ABC"), Edit(0, 13, 14, "D")}},
      {"byte columns",
       kWide,
       "'\xC3\xA9\xF0\x9D\x84\x9E' ABC := De",
       0,
       PositionEncoding::kUtf8,
       {Edit(0, 9, 12, "ABC"), Edit(0, 16, 17, "D")}},
      {"LF, CR LF and lone CR line ends",
       "ab\r\ncd\ref\nGh",
       "Ab\r\ncd\rEF\ngh",
       0,
       PositionEncoding::kUtf16,
       {Edit(0, 0, 1, "A"), Edit(2, 0, 2, "EF"), Edit(3, 0, 1, "g")}},
      {"lines from the middle of the text on",
       "ab\ncd\nef\n",
       "Cd\nEf",
       1,
       PositionEncoding::kUtf16,
       {Edit(1, 0, 1, "C"), Edit(2, 0, 1, "E")}},
      {"lines after the re-cased ones are not looked at",
       "ab\ncd\nef",
       "aB",
       0,
       PositionEncoding::kUtf16,
       {Edit(0, 1, 2, "B")}},
  };
  for (const EditsCase& c : cases) {
    Document document(c.text);
    RecasedLines recased{c.first_line, c.recased, c.recased != c.text};
    StringTextSink sink;
    {
      JsonWriter out(sink);
      WriteEdits(out, document, recased, c.encoding);
    }
    EXPECT_EQ(Json::parse(sink.text()), c.edits) << c.name << ": " << sink.text();
  }
}

}  // namespace
}  // namespace recase::lsp
