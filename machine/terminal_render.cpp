#include "machine/terminal_render.h"

#include <algorithm>
#include <array>

#include "machine/bios_data.h"
#include "machine/terminal_cp866.h"

namespace machine {
namespace {

// PC colour numbers (blue is bit 0, red bit 2) to ANSI ones (red is bit 0, blue bit 2).
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendNumber(std::string& out, int n) {
  out += std::to_string(n);
}

}  // namespace

bool TakesCursorShape(std::string_view term) {
  return !(term == "linux" || term == "dumb" || term.starts_with("vt1") ||
           term.starts_with("vt2") || term.starts_with("cons"));
}

CursorShape CursorShapeOf(uint8_t start_line, uint8_t end_line) {
  if (start_line & 0x20) return CursorShape::kHidden;
  const int start = start_line & 0x1F;
  const int end = end_line & 0x1F;
  if (start > end) return CursorShape::kHidden;
  return end - start < 3 ? CursorShape::kUnderline : CursorShape::kBlock;
}

Frame ReadFrame(const Memory& memory) {
  Frame frame;
  frame.columns = std::clamp<int>(memory.Read16(bda::kSegment, bda::kColumns), 1, 255);
  frame.rows = memory.Read8(bda::kSegment, bda::kRowsMinusOne) + 1;
  frame.cells.resize(static_cast<std::size_t>(frame.columns * frame.rows));
  for (std::size_t i = 0; i < frame.cells.size(); ++i) {
    const uint16_t cell = memory.Read16(kTextSegment, static_cast<uint16_t>(i * 2));
    frame.cells[i] = {static_cast<uint8_t>(cell & 0xFF), static_cast<uint8_t>(cell >> 8)};
  }
  frame.cursor_column = memory.Read8(bda::kSegment, bda::kCursorPos);
  frame.cursor_row = memory.Read8(bda::kSegment, bda::kCursorPos + 1);
  frame.cursor = CursorShapeOf(memory.Read8(bda::kSegment, bda::kCursorStartLine),
                               memory.Read8(bda::kSegment, bda::kCursorEndLine));
  return frame;
}

int ForegroundSgr(uint8_t attribute) {
  return (attribute & 0x08 ? 90 : 30) + kAnsiOfPc[attribute & 0x07];
}

int BackgroundSgr(uint8_t attribute) {
  return 40 + kAnsiOfPc[attribute >> 4 & 0x07];
}

void FrameRenderer::SetAttribute(uint8_t attribute, std::string& out) {
  if (attribute_ == attribute) return;
  const int fg = ForegroundSgr(attribute);
  const int bg = BackgroundSgr(attribute);
  const bool fg_changes = !attribute_ || ForegroundSgr(*attribute_) != fg;
  const bool bg_changes = !attribute_ || BackgroundSgr(*attribute_) != bg;
  attribute_ = attribute;
  if (!fg_changes && !bg_changes) return;  // only the blink bit differs
  out += "\x1b[";
  if (fg_changes) AppendNumber(out, fg);
  if (fg_changes && bg_changes) out += ';';
  if (bg_changes) AppendNumber(out, bg);
  out += 'm';
}

void FrameRenderer::DrawCell(const Frame& frame, Position at, std::string& out) {
  const Cell& cell = frame.at(at.row, at.column);
  SetAttribute(cell.attribute, out);
  out += Cp866ToUtf8(cell.character);
  // The terminal does not wrap (kEnterTerminal), but where its cursor stands after the last
  // column differs between terminals, so it is moved explicitly from there.
  if (at.column + 1 >= size_.columns)
    at_.reset();
  else
    at_ = Position{at.row, at.column + 1};
}

void FrameRenderer::MoveTo(Position to, const Frame& frame, std::string& out) {
  if (at_ == to) return;
  if (at_ && at_->row == to.row && at_->column < to.column) {
    // Forward on the same row: rewriting the cells in between is shorter than a move when
    // they are few and need no colour change.
    const int gap = to.column - at_->column;
    const std::size_t move_length = gap == 1 ? 3 : 3 + std::to_string(gap).size();
    std::size_t rewrite_length = 0;
    bool can_rewrite = true;
    for (int c = at_->column; c < to.column && can_rewrite; ++c) {
      const Cell& cell = frame.at(to.row, c);
      can_rewrite = attribute_ == cell.attribute;
      rewrite_length += Cp866ToUtf8(cell.character).size();
    }
    if (can_rewrite && rewrite_length < move_length) {
      for (int c = at_->column; c < to.column; ++c)
        DrawCell(frame, {to.row, c}, out);
      return;
    }
    out += "\x1b[";
    if (gap > 1) AppendNumber(out, gap);
    out += 'C';
    at_ = to;
    return;
  }
  out += "\x1b[";
  if (to.row > 0 || to.column > 0) AppendNumber(out, to.row + 1);
  if (to.column > 0) {
    out += ';';
    AppendNumber(out, to.column + 1);
  }
  out += 'H';
  at_ = to;
}

void FrameRenderer::PlaceCursor(const Frame& frame, std::string& out) {
  const bool visible = frame.cursor != CursorShape::kHidden && frame.cursor_row < frame.rows &&
                       frame.cursor_column < frame.columns && frame.cursor_row < size_.rows &&
                       frame.cursor_column < size_.columns;
  if (!visible) {
    if (cursor_visible_ != false) out += "\x1b[?25l";
    cursor_visible_ = false;
    return;
  }
  MoveTo({frame.cursor_row, frame.cursor_column}, frame, out);
  if (cursor_shapes_ && shape_ != frame.cursor) {
    // Blinking, as a PC's hardware cursor does.
    out += frame.cursor == CursorShape::kBlock ? "\x1b[1 q" : "\x1b[3 q";
    shape_ = frame.cursor;
  }
  if (cursor_visible_ != true) out += "\x1b[?25h";
  cursor_visible_ = true;
}

void FrameRenderer::Invalidate() {
  shown_.reset();
  at_.reset();
  attribute_.reset();
  cursor_visible_.reset();
  shape_.reset();
}

void FrameRenderer::Render(const Frame& frame, TerminalSize size, std::string& out) {
  size = {std::max(size.columns, 1), std::max(size.rows, 1)};
  const bool full =
      !shown_ || shown_->columns != frame.columns || shown_->rows != frame.rows || size != size_;
  size_ = size;
  const int rows = std::min(frame.rows, size_.rows);
  const int columns = std::min(frame.columns, size_.columns);
  if (full) {
    out += "\x1b[0m\x1b[2J";
    at_.reset();
    attribute_.reset();
  }
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      if (!full && frame.at(row, column) == shown_->at(row, column)) continue;
      MoveTo({row, column}, frame, out);
      DrawCell(frame, {row, column}, out);
    }
  PlaceCursor(frame, out);
  shown_ = frame;
}

}  // namespace machine
