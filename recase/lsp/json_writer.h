#pragma once
// JSON text written piece by piece into a sink, for replies too large to build as a tree first:
// a whole document's edits can number millions, and a tree of them takes far more memory than
// their text. The pieces are gathered in a buffer and handed to the sink in large blocks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace recase::lsp {

// Where written text goes: the client's stream, a count of its bytes, or a string.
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

class CountingTextSink : public TextSink {
 public:
  void Write(std::string_view text) override { count_ += text.size(); }
  std::size_t count() const { return count_; }

 private:
  std::size_t count_ = 0;
};

class JsonWriter {
 public:
  static constexpr std::size_t kBlockBytes = 64 * 1024;

  explicit JsonWriter(TextSink& sink);
  ~JsonWriter() { Flush(); }
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  // Text that is JSON already (punctuation, keys), written as it is.
  JsonWriter& Raw(std::string_view json);
  // A string value: quoted and escaped as JSON requires. Bytes that are not UTF-8 become
  // U+FFFD, one for each maximal invalid piece, as a JSON text must be UTF-8.
  JsonWriter& String(std::string_view utf8);
  JsonWriter& Number(uint64_t value);
  // A small value built as a tree (an id, a label), printed as the rest of the server prints.
  JsonWriter& Value(const nlohmann::json& value);
  // Hands everything written so far to the sink.
  void Flush();

 private:
  void FlushIfFull() {
    if (buffer_.size() >= kBlockBytes) Flush();
  }

  TextSink& sink_;
  std::string buffer_;
};

}  // namespace recase::lsp
