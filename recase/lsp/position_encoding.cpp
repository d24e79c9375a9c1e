#include "recase/lsp/position_encoding.h"

#include <cstdint>

namespace recase::lsp {

namespace {

// Bytes of the UTF-8 sequence that starts with `lead`; a stray continuation or invalid lead byte
// counts as one byte, so a broken sequence can never make a walk skip past the line's end.
std::size_t SequenceLength(uint8_t lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  return 1;
}

// UTF-16 code units of the character whose sequence is `length` bytes: characters beyond the
// basic plane (four bytes) take a surrogate pair.
std::size_t Utf16Units(std::size_t length) {
  return length == 4 ? 2 : 1;
}

}  // namespace

std::size_t ByteOffsetOfColumn(std::string_view line, std::size_t units,
                               PositionEncoding encoding) {
  if (encoding == PositionEncoding::kUtf8) return units < line.size() ? units : line.size();
  std::size_t offset = 0;
  std::size_t counted = 0;
  while (offset < line.size()) {
    std::size_t length = SequenceLength(static_cast<uint8_t>(line[offset]));
    if (offset + length > line.size()) length = line.size() - offset;
    std::size_t next = counted + Utf16Units(length);
    if (next > units) break;
    counted = next;
    offset += length;
  }
  return offset;
}

std::size_t ColumnOfByteOffset(std::string_view line, std::size_t offset,
                               PositionEncoding encoding) {
  if (offset > line.size()) offset = line.size();
  if (encoding == PositionEncoding::kUtf8) return offset;
  ColumnWalker walker(line, encoding);
  return walker.ColumnOf(offset);
}

std::size_t ColumnWalker::ColumnOf(std::size_t offset) {
  if (offset > line_.size()) offset = line_.size();
  if (encoding_ == PositionEncoding::kUtf8) return offset;
  while (position_ < offset) {
    std::size_t length = SequenceLength(static_cast<uint8_t>(line_[position_]));
    units_ += Utf16Units(length);
    position_ += length;
  }
  return units_;
}

}  // namespace recase::lsp
