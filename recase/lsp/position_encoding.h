#pragma once
// Columns as the client counts them. The protocol's default counts UTF-16 code units; a client
// that offers "utf-8" gets byte columns, which cost nothing to convert.

#include <cstddef>
#include <string_view>

namespace recase::lsp {

enum class PositionEncoding { kUtf8, kUtf16 };

// The byte offset in `line` (UTF-8, no line end) of the column `units` counted in `encoding`.
// A column past the end of the line gives the line's length; a column inside a character gives
// the start of that character.
std::size_t ByteOffsetOfColumn(std::string_view line, std::size_t units, PositionEncoding encoding);

// The column, counted in `encoding`, of the byte offset `offset` (at most line.size()).
std::size_t ColumnOfByteOffset(std::string_view line, std::size_t offset,
                               PositionEncoding encoding);

// The columns of byte offsets of one line given in increasing order, each counted on from the one
// before: a line with many edits is walked once, not once per edit.
class ColumnWalker {
 public:
  ColumnWalker(std::string_view line, PositionEncoding encoding)
      : line_(line), encoding_(encoding) {}
  // As ColumnOfByteOffset(line, offset, encoding); `offset` is not below the one before.
  std::size_t ColumnOf(std::size_t offset);

 private:
  std::string_view line_;
  PositionEncoding encoding_;
  std::size_t position_ = 0;  // a character boundary
  std::size_t units_ = 0;     // the column of position_
};

}  // namespace recase::lsp
