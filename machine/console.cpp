/*
 * Keeps the page-0 text screen and the host's standard output in step with console bytes.
 * TeletypeByte reads the screen size and the cursor from the BIOS data area on each call, draws or
 * moves, scrolls when the row passes the bottom, and writes the cursor back. Draw adds the bell
 * hook. Write draws every byte first, then copies the whole string to standard output when
 * PassesToStdout allows, then notifies the hooks once.
 */
#include "machine/console.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "machine/bios_data.h"

namespace machine {
namespace {

struct ScreenSize {
  uint16_t columns;
  uint16_t rows;
};

ScreenSize ReadScreenSize(const Memory& memory) {
  // Whatever a program stored there, the screen stays a sane size (the widest mode has 132).
  uint16_t columns = std::clamp<uint16_t>(memory.Read16(bda::kSegment, bda::kColumns), 1, 256);
  uint16_t rows = uint16_t{memory.Read8(bda::kSegment, bda::kRowsMinusOne)} + 1;
  return {columns, rows};
}

uint16_t CellOffset(ScreenSize size, uint16_t row, uint16_t column) {
  // For example, 80 columns, row 1, column 2 gives (80 + 2) × 2 = 164 = A4h.
  return static_cast<uint16_t>((row * size.columns + column) * 2);
}

void ScrollUp(Memory& memory, ScreenSize size) {
  // Rows are copied top down, so each source row is read before a later pass overwrites it.
  for (uint16_t row = 1; row < size.rows; ++row)
    for (uint16_t col = 0; col < size.columns; ++col)
      memory.Write16(kTextSegment, CellOffset(size, row - 1, col),
                     memory.Read16(kTextSegment, CellOffset(size, row, col)));
  for (uint16_t col = 0; col < size.columns; ++col)
    memory.Write16(kTextSegment, CellOffset(size, size.rows - 1, col), kBlankCell);
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A write cut short by a signal is tried again; a partial write loops on the bytes left.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed or broken output loses the bytes, not the machine
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

bool TeletypeByte(Memory& memory, uint8_t byte) {
  const ScreenSize size = ReadScreenSize(memory);
  uint16_t column = memory.Read8(bda::kSegment, bda::kCursorPos);
  uint16_t row = memory.Read8(bda::kSegment, bda::kCursorPos + 1);
  // A cursor left outside a smaller screen is pulled onto its last column or row before any
  // drawing.
  if (column >= size.columns) column = size.columns - 1;
  if (row >= size.rows) row = size.rows - 1;

  bool bell = false;
  switch (byte) {
    case '\a':
      bell = true;
      break;
    case '\b':
      if (column > 0) --column;
      break;
    case '\r':
      column = 0;
      break;
    case '\n':
      ++row;
      break;
    default:
      // Writing only the even byte changes the character and leaves the attribute byte as it was.
      memory.Write8(kTextSegment, CellOffset(size, row, column), byte);
      if (++column == size.columns) {
        column = 0;
        ++row;
      }
  }
  // The row was clamped below rows, and only LF or a wrap adds one, so a single scroll brings it
  // back on screen.
  if (row == size.rows) {
    ScrollUp(memory, size);
    row = size.rows - 1;
  }
  memory.Write8(bda::kSegment, bda::kCursorPos, static_cast<uint8_t>(column));
  memory.Write8(bda::kSegment, bda::kCursorPos + 1, static_cast<uint8_t>(row));
  return bell;
}

Console::Console(Memory& memory, int stdout_fd)
    : memory_(memory), stdout_fd_(stdout_fd), stdout_is_terminal_(isatty(stdout_fd) == 1) {}

void Console::Draw(uint8_t byte) {
  if (TeletypeByte(memory_, byte) && hooks_ != nullptr) hooks_->Bell();
}

void Console::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  for (char c : bytes)
    Draw(static_cast<uint8_t>(c));
  // The bytes are drawn before the pass-through check, so text memory gets them even when standard
  // output does not.
  if (PassesToStdout()) WriteAll(stdout_fd_, bytes);
  if (hooks_ != nullptr) hooks_->ScreenMayHaveChanged();
}

}  // namespace machine
