#include "recase/lsp/json_writer.h"

#include <charconv>

namespace recase::lsp {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0 when it is not one;
// `valid` then gets the length of its longest well-formed beginning (at least 1), which one
// replacement character stands for.
std::size_t SequenceLength(std::string_view s, std::size_t& valid) {
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = byte(0);
  std::size_t length = 0;
  uint8_t low = 0x80;  // the range the first continuation byte must lie in
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    valid = 1;
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const uint8_t lo = i == 1 ? low : 0x80;
    const uint8_t hi = i == 1 ? high : 0xBF;
    if (i >= s.size() || byte(i) < lo || byte(i) > hi) {
      valid = i;
      return 0;
    }
  }
  return length;
}

}  // namespace

JsonWriter::JsonWriter(TextSink& sink) : sink_(sink) {
  buffer_.reserve(kBlockBytes + 256);
}

JsonWriter& JsonWriter::Raw(std::string_view json) {
  buffer_.append(json);
  FlushIfFull();
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view utf8) {
  buffer_.push_back('"');
  std::size_t plain = 0;  // where the bytes not yet copied begin
  std::size_t i = 0;
  const auto copy_plain = [&] { buffer_.append(utf8.substr(plain, i - plain)); };
  while (i < utf8.size()) {
    const auto c = static_cast<uint8_t>(utf8[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      std::size_t valid = 0;
      if (std::size_t length = SequenceLength(utf8.substr(i), valid); length > 0) {
        i += length;
        continue;
      }
      copy_plain();
      buffer_.append(kReplacement);
      i += valid;
      plain = i;
      continue;
    }
    copy_plain();
    switch (c) {
      case '"':
        buffer_.append("\\\"");
        break;
      case '\\':
        buffer_.append("\\\\");
        break;
      case '\b':
        buffer_.append("\\b");
        break;
      case '\f':
        buffer_.append("\\f");
        break;
      case '\n':
        buffer_.append("\\n");
        break;
      case '\r':
        buffer_.append("\\r");
        break;
      case '\t':
        buffer_.append("\\t");
        break;
      default: {
        constexpr char kHex[] = "0123456789abcdef";
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        buffer_.append(escape, sizeof escape);
      }
    }
    ++i;
    plain = i;
  }
  copy_plain();
  buffer_.push_back('"');
  FlushIfFull();
  return *this;
}

JsonWriter& JsonWriter::Number(uint64_t value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  buffer_.append(digits, end);
  FlushIfFull();
  return *this;
}

JsonWriter& JsonWriter::Value(const nlohmann::json& value) {
  return Raw(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void JsonWriter::Flush() {
  if (buffer_.empty()) return;
  sink_.Write(buffer_);
  buffer_.clear();
}

}  // namespace recase::lsp
