#include "recase/lsp/message_decoding.h"

namespace recase::lsp {

namespace {

// The deepest nesting of arrays and objects in `text`, brackets inside strings not counted. Stops
// counting once past `limit`. Copying or printing a value recurses once per level, so a deeply
// nested one must never be built.
int NestingDepth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size() && deepest <= limit; ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

DecodedMessage DecodeMessage(std::string_view body) {
  DecodedMessage decoded;
  if (NestingDepth(body, kMaxNesting) > kMaxNesting) {
    decoded.message = nlohmann::json(nlohmann::json::value_t::discarded);
    decoded.error = "the message is nested too deeply";
    return decoded;
  }
  decoded.message = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (decoded.message.is_discarded()) decoded.error = "the message is not valid JSON";
  return decoded;
}

}  // namespace recase::lsp
