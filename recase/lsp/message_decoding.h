#pragma once
// Turns a frame's body into JSON, refusing what no protocol message needs and what would cost
// the server its stack: values nested deeper than kMaxNesting.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace recase::lsp {

inline constexpr int kMaxNesting = 256;

struct DecodedMessage {
  nlohmann::json message;  // discarded when error is set
  std::string error;       // empty when the body is a JSON value within the limits
};

DecodedMessage DecodeMessage(std::string_view body);

}  // namespace recase::lsp
