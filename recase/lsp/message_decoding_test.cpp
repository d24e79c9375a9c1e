#include "recase/lsp/message_decoding.h"

#include <gtest/gtest.h>

#include <string>

namespace recase::lsp {
namespace {

std::string Nested(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(DecodeMessageTest, Table) {
  struct Case {
    std::string body;
    bool ok;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})", true},
      {"{\"s\":\"" + std::string(10000, '[') + "\"}", true},  // brackets in a string do not count
      {R"({"s":"\"[[[\\\\"})", true},                         // nor after escaped quotes
      {Nested(kMaxNesting), true},
      {Nested(kMaxNesting + 1), false},
      {Nested(1000000), false},
      {"{\"a\": ", false},
      {"\xff", false},
      {"[1e400]", false},  // out of range
      {"", false},
  };
  for (const Case& c : cases) {
    DecodedMessage decoded = DecodeMessage(c.body);
    EXPECT_EQ(decoded.error.empty(), c.ok) << c.body.substr(0, 60);
    EXPECT_EQ(decoded.message.is_discarded(), !c.ok) << c.body.substr(0, 60);
  }
}

TEST(DecodeMessageTest, TheTreeIsTheOneTheLibrarysParserBuilds) {
  const std::string bodies[] = {
      R"({"jsonrpc":"2.0","id":7,"method":"textDocument/didOpen","params":{"textDocument":)"
      R"({"uri":"file:///a.pas","version":1,"text":"begin\r\n  x := 'h\u00e9';\nend."}}})",
      R"([1, -2, 3.5, 18446744073709551615, true, false, null, "", [], {}, [[{"a":[]}]]])",
      R"({"a": 1, "a": 2, "b": {"c": "\ud834\udd1e", "d": ["x", {"e": null}]}})",
      R"("just a string")",
      "42",
  };
  for (const std::string& body : bodies) {
    DecodedMessage decoded = DecodeMessage(body);
    EXPECT_EQ(decoded.message, nlohmann::json::parse(body, nullptr, false)) << body;
    EXPECT_EQ(decoded.error.empty(), !decoded.message.is_discarded()) << body;
  }
}

TEST(DecodeMessageTest, ADeeplyNestedValueIsRefusedBeforeItIsBuilt) {
  // Copying such a value would recurse a million levels deep; refusing it costs one scan.
  DecodedMessage decoded = DecodeMessage("{\"params\":" + Nested(1000000) + "}");
  EXPECT_EQ(decoded.error, "the message is nested too deeply");
}

}  // namespace
}  // namespace recase::lsp
