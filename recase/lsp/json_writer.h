#pragma once
// JSON text written piece by piece into a sink, for replies too large to build as a tree first:
// a whole document's edits can number millions, and a tree of them takes far more memory than
// their text. The pieces are gathered in a buffer and handed to the sink in large blocks.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace recase::lsp {

// Where written text goes: the client's stream, or a string.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void Write(std::string_view text) = 0;
};

class StringTextSink : public TextSink {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

class JsonWriter {
 public:
  static constexpr std::size_t kBlockBytes = 64 * 1024;

  explicit JsonWriter(TextSink& sink);
  // Writes nothing, only counts the bytes it would write: a framed message needs its length
  // before its body.
  JsonWriter() = default;
  ~JsonWriter() { Flush(); }
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  // Text that is JSON already (punctuation, keys), written as it is.
  JsonWriter& Raw(std::string_view json) {
    Put(json);
    FlushIfFull();
    return *this;
  }
  // A string value: quoted and escaped as JSON requires. Bytes that are not UTF-8 become
  // U+FFFD, one for each maximal invalid piece, as a JSON text must be UTF-8.
  JsonWriter& String(std::string_view utf8);
  JsonWriter& Number(uint64_t value) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return Raw(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
  // A small value built as a tree (an id, a label), printed as the rest of the server prints.
  JsonWriter& Value(const nlohmann::json& value);
  // Hands everything written so far to the sink.
  void Flush();
  // How many bytes were written so far.
  std::size_t written() const { return written_ + buffer_.size(); }

 private:
  void Put(std::string_view text) {
    if (sink_ == nullptr)
      written_ += text.size();
    else
      buffer_.append(text);
  }
  void FlushIfFull() {
    if (buffer_.size() >= kBlockBytes) Flush();
  }

  TextSink* sink_ = nullptr;  // none: only counting
  std::string buffer_;
  std::size_t written_ = 0;  // handed to the sink, or counted
};

}  // namespace recase::lsp
