#pragma once
// One open text document: its bytes as the client last sent them, where each line starts, the
// tokenizer states known at line starts, and the spellings typed where the server re-cased. Lines
// end at LF, CR LF or a lone CR, as the protocol counts them; every byte, line ends included, is
// kept as it came.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recase/lsp/position_encoding.h"
#include "recase/lsp/typed_spellings.h"

namespace recase::lsp {

struct Position {
  std::size_t line = 0;
  std::size_t character = 0;  // in the negotiated encoding's units
  friend bool operator==(const Position&, const Position&) = default;
};

struct Range {
  Position start;
  Position end;
  friend bool operator==(const Range&, const Range&) = default;
};

class Document {
 public:
  explicit Document(std::string text = {});

  const std::string& text() const { return text_; }
  // A text that ends in a line end has an empty last line after it; so there is always one line.
  std::size_t line_count() const { return line_starts_.size(); }
  std::size_t LineStart(std::size_t line) const { return line_starts_[line]; }
  // The line's bytes without its line end.
  std::string_view Line(std::size_t line) const;
  // The line that holds byte `offset` (its line end counts to it).
  std::size_t LineOfOffset(std::size_t offset) const;

  // The byte offset of a protocol position. A line past the last one gives the end of the text;
  // a character past the line's end gives the end of the line.
  std::size_t OffsetOf(Position position, PositionEncoding encoding) const;
  Position PositionOf(std::size_t offset, PositionEncoding encoding) const;

  // Replaces the bytes from..to (from <= to <= size) with `insert`. Returns the first line whose
  // bytes may have changed; lines before it are untouched.
  std::size_t Replace(std::size_t from, std::size_t to, std::string_view insert);
  void ReplaceAll(std::string text);

  // Tokenizer states at the starts of the first known_states().size() lines, kept for whoever
  // re-cases lines; an edit forgets the states after the first line it changed.
  std::span<const uint64_t> known_states() const { return known_states_; }
  void AppendKnownState(uint64_t state) { known_states_.push_back(state); }

  // What the user typed where the server's edits re-cased an identifier of this document.
  TypedSpellings& typed_spellings() { return typed_spellings_; }

 private:
  // Pushes the start of every line whose preceding line end lies at offsets from..to - 1.
  void ScanLineStarts(std::size_t from, std::size_t to);

  std::string text_;
  std::vector<std::size_t> line_starts_;
  std::vector<uint64_t> known_states_;
  std::vector<std::size_t> scanned_;  // reused by Replace
  TypedSpellings typed_spellings_;
};

}  // namespace recase::lsp
