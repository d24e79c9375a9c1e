#include "recase/lsp/json_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace recase::lsp {
namespace {

std::string Written(std::string_view s) {
  StringTextSink sink;
  {
    JsonWriter out(sink);
    out.String(s);
  }
  return sink.text();
}

// Strings are written exactly as the server prints a tree of them: control characters, quotes
// and backslashes escaped, valid UTF-8 as it is, each broken piece of UTF-8 replaced by one U+FFFD.
TEST(JsonWriterTest, StringsAreEscapedAsTheTreePrinterEscapesThem) {
  const std::string cases[] = {
      "",
      "plain ASCII letters",
      "quote \" backslash \\ slash /",
      "\b\f\n\r\t",
      std::string("\x00\x01\x1f\x7f", 4),
      "\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E",  // é € 𝄞
      "\x80",                                    // a lone continuation byte
      "a\xC3",                                   // cut short at the end
      "\xE2\x82x",                               // cut short before a letter
      "\xC0\xAF",                                // overlong
      "\xE0\x80\x80",                            // overlong, three bytes
      "\xED\xA0\x80",                            // a surrogate
      "\xF4\x90\x80\x80",                        // past U+10FFFF
      "\xF0\x9D\x84",                            // a four-byte sequence cut short
      "\xFF\xFE",
      "\xF5\x80 ok \xC3\xA9",
  };
  for (const std::string& s : cases) {
    const std::string expected =
        nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    EXPECT_EQ(Written(s), expected) << testing::PrintToString(s);
    EXPECT_EQ(nlohmann::json::parse(Written(s), nullptr, false).is_string(), true);
  }
}

TEST(JsonWriterTest, PiecesReachTheSinkInOrderAcrossBlocks) {
  StringTextSink sink;
  std::string expected = "[";
  {
    JsonWriter out(sink);
    out.Raw("[");
    // Enough to fill several blocks, so the writer hands over more than once.
    for (uint64_t i = 0; i < 40000; ++i) {
      if (i > 0) out.Raw(",");
      out.Number(i * 1000003);
      expected += (i > 0 ? "," : "") + std::to_string(i * 1000003);
    }
    out.Raw(",").Value(nlohmann::json{{"id", "x"}}).Raw("]");
    EXPECT_LT(sink.text().size(), expected.size());  // not all handed over yet
  }
  expected += R"(,{"id":"x"}])";
  EXPECT_EQ(sink.text(), expected);
  EXPECT_GT(expected.size(), 4 * JsonWriter::kBlockBytes);
}

TEST(JsonWriterTest, AWriterWithoutSinkCountsWhatItWouldWrite) {
  const std::string tabs(3 * JsonWriter::kBlockBytes, '\t');
  const auto write = [&](JsonWriter& out) {
    out.Raw("{\"a\":").String("\xC3\xA9\x80\n\"").Raw(",\"b\":").Number(18446744073709551615u);
    out.Raw(",\"c\":").String(tabs).Raw("}");
  };
  StringTextSink text;
  std::size_t written = 0;
  {
    JsonWriter out(text);
    write(out);
    written = out.written();
  }
  JsonWriter counting;
  write(counting);
  const std::string head =
      "{\"a\":\"\xC3\xA9\xEF\xBF\xBD\\n\\\"\",\"b\":18446744073709551615,\"c\":\"";
  EXPECT_EQ(text.text().substr(0, head.size()), head);
  EXPECT_EQ(text.text().size(), head.size() + 2 * tabs.size() + 2);
  EXPECT_EQ(written, text.text().size());
  EXPECT_EQ(counting.written(), text.text().size());
}

}  // namespace
}  // namespace recase::lsp
