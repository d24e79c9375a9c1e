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
      {"", false},
  };
  for (const Case& c : cases) {
    DecodedMessage decoded = DecodeMessage(c.body);
    EXPECT_EQ(decoded.error.empty(), c.ok) << c.body.substr(0, 60);
    EXPECT_EQ(decoded.message.is_discarded(), !c.ok) << c.body.substr(0, 60);
  }
}

TEST(DecodeMessageTest, ADeeplyNestedValueIsRefusedBeforeItIsBuilt) {
  // Copying such a value would recurse a million levels deep; refusing it costs one scan.
  DecodedMessage decoded = DecodeMessage("{\"params\":" + Nested(1000000) + "}");
  EXPECT_EQ(decoded.error, "the message is nested too deeply");
}

}  // namespace
}  // namespace recase::lsp
