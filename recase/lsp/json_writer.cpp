#include "recase/lsp/json_writer.h"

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

// The escape of a control character, a quote or a backslash: the short form where JSON has one.
std::string_view Escape(uint8_t c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
  }
  static constexpr char kControls[] =
      "\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\u0008\\u0009\\u000a\\u000b"
      "\\u000c\\u000d\\u000e\\u000f\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017"
      "\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d\\u001e\\u001f";
  return std::string_view(kControls + 6 * c, 6);
}

}  // namespace

JsonWriter::JsonWriter(TextSink& sink) : sink_(&sink) {
  buffer_.reserve(kBlockBytes + 256);
}

JsonWriter& JsonWriter::String(std::string_view utf8) {
  Put("\"");
  std::size_t plain = 0;  // where the bytes not yet copied begin
  std::size_t i = 0;
  const auto copy_plain = [&] { Put(utf8.substr(plain, i - plain)); };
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
      Put(kReplacement);
      i += valid;
      plain = i;
      continue;
    }
    copy_plain();
    Put(Escape(c));
    ++i;
    plain = i;
  }
  copy_plain();
  Put("\"");
  FlushIfFull();
  return *this;
}

JsonWriter& JsonWriter::Value(const nlohmann::json& value) {
  return Raw(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void JsonWriter::Flush() {
  if (buffer_.empty()) return;
  sink_->Write(buffer_);
  written_ += buffer_.size();
  buffer_.clear();
}

}  // namespace recase::lsp
