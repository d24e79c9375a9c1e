#include "recase/lsp/message_decoding.h"

#include <utility>
#include <vector>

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

// Builds the tree as the library's own parser does, except that each string is moved out of the
// parser's buffer rather than copied: a didOpen message is mostly the document's text, and a copy
// would be held beside the frame and that buffer.
class TreeBuilder {
 public:
  using Json = nlohmann::json;
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit TreeBuilder(Json& root) : root_(root) {}

  bool null() { return Put(nullptr) != nullptr; }
  bool boolean(bool value) { return Put(value) != nullptr; }
  bool number_integer(number_integer_t value) { return Put(value) != nullptr; }
  bool number_unsigned(number_unsigned_t value) { return Put(value) != nullptr; }
  bool number_float(number_float_t value, const string_t&) { return Put(value) != nullptr; }
  bool string(string_t& value) { return Put(std::move(value)) != nullptr; }
  bool binary(binary_t& value) { return Put(Json::binary(std::move(value))) != nullptr; }
  bool start_object(std::size_t) {
    open_.push_back(Put(Json::object()));
    return true;
  }
  bool key(string_t& key) {
    member_ = &(*open_.back())[std::move(key)];
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    open_.push_back(Put(Json::array()));
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  // Puts `value` where the text has it: the whole message, the next element of the array being
  // read, or the member whose key came last. Returns where it went.
  Json* Put(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    if (open_.back()->is_array()) {
      open_.back()->push_back(std::move(value));
      return &open_.back()->back();
    }
    *member_ = std::move(value);
    return member_;
  }

  Json& root_;
  std::vector<Json*> open_;  // the arrays and objects being read, innermost last
  Json* member_ = nullptr;
};

}  // namespace

DecodedMessage DecodeMessage(std::string_view body) {
  DecodedMessage decoded;
  if (NestingDepth(body, kMaxNesting) > kMaxNesting) {
    decoded.message = nlohmann::json(nlohmann::json::value_t::discarded);
    decoded.error = "the message is nested too deeply";
    return decoded;
  }
  TreeBuilder builder(decoded.message);
  if (!nlohmann::json::sax_parse(body, &builder)) {
    decoded.message = nlohmann::json(nlohmann::json::value_t::discarded);
    decoded.error = "the message is not valid JSON";
  }
  return decoded;
}

}  // namespace recase::lsp
