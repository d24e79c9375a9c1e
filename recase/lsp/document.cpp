#include "recase/lsp/document.h"

#include <algorithm>

namespace recase::lsp {

Document::Document(std::string text) {
  ReplaceAll(std::move(text));
}

void Document::ReplaceAll(std::string text) {
  text_ = std::move(text);
  line_starts_.assign(1, 0);
  ScanLineStarts(0, text_.size());
  known_states_.clear();
}

void Document::ScanLineStarts(std::size_t from, std::size_t to) {
  for (std::size_t p = from; p < to; ++p) {
    char c = text_[p];
    // A CR followed by LF ends its line only at the LF.
    if (c == '\n' || (c == '\r' && (p + 1 == text_.size() || text_[p + 1] != '\n')))
      line_starts_.push_back(p + 1);
  }
}

std::string_view Document::Line(std::size_t line) const {
  std::size_t start = line_starts_[line];
  std::size_t end = text_.size();
  if (line + 1 < line_starts_.size()) {
    end = line_starts_[line + 1] - 1;
    if (text_[end] == '\n' && end > start && text_[end - 1] == '\r') --end;
  }
  return std::string_view(text_).substr(start, end - start);
}

std::size_t Document::LineOfOffset(std::size_t offset) const {
  auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  return static_cast<std::size_t>(after - line_starts_.begin()) - 1;
}

std::size_t Document::OffsetOf(Position position, PositionEncoding encoding) const {
  if (position.line >= line_starts_.size()) return text_.size();
  return line_starts_[position.line] +
         ByteOffsetOfColumn(Line(position.line), position.character, encoding);
}

Position Document::PositionOf(std::size_t offset, PositionEncoding encoding) const {
  offset = std::min(offset, text_.size());
  std::size_t line = LineOfOffset(offset);
  std::string_view content = Line(line);
  std::size_t in_line = std::min(offset - line_starts_[line], content.size());
  return {line, ColumnOfByteOffset(content, in_line, encoding)};
}

std::size_t Document::Replace(std::size_t from, std::size_t to, std::string_view insert) {
  to = std::min(to, text_.size());
  from = std::min(from, to);
  std::size_t first = LineOfOffset(from);
  // The start of `first` may vanish (an LF put right behind a CR joins the two line ends), so
  // the scan begins one line earlier, whose start cannot change.
  std::size_t rescan_line = first > 0 ? first - 1 : 0;

  // A line start s depends only on the bytes at s - 1 and s: those whose s - 1 lies in the
  // untouched tail keep their place, shifted by the change in length. The starts between are
  // scanned afresh and put in place of the old ones.
  auto tail = std::upper_bound(line_starts_.begin(), line_starts_.end(), to);
  std::size_t tail_index = static_cast<std::size_t>(tail - line_starts_.begin());
  std::size_t new_end = from + insert.size();
  for (auto it = tail; it != line_starts_.end(); ++it)
    *it = *it - to + new_end;

  text_.replace(from, to - from, insert);
  scanned_.clear();
  for (std::size_t p = line_starts_[rescan_line]; p < new_end; ++p) {
    char c = text_[p];
    if (c == '\n' || (c == '\r' && (p + 1 == text_.size() || text_[p + 1] != '\n')))
      scanned_.push_back(p + 1);
  }
  auto old_begin = line_starts_.begin() + static_cast<std::ptrdiff_t>(rescan_line + 1);
  auto old_end = line_starts_.begin() + static_cast<std::ptrdiff_t>(tail_index);
  if (scanned_.size() == static_cast<std::size_t>(old_end - old_begin)) {
    std::copy(scanned_.begin(), scanned_.end(), old_begin);  // the usual keystroke: no shift
  } else {
    old_begin = line_starts_.erase(old_begin, old_end);
    line_starts_.insert(old_begin, scanned_.begin(), scanned_.end());
  }

  if (known_states_.size() > first + 1) known_states_.resize(first + 1);
  return first;
}

}  // namespace recase::lsp
