#pragma once
// Turning the machine's text screen into terminal output: a snapshot of text memory and the
// BIOS cursor (a frame), CP866 glyphs as UTF-8, PC attributes as ANSI colours, and a renderer
// that remembers what the terminal shows and writes only the cells that changed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/memory.h"

namespace machine {

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

enum class CursorShape { kHidden, kUnderline, kBlock };

struct Frame {
  int columns = 0;
  int rows = 0;
  std::vector<Cell> cells;  // row by row, columns × rows
  int cursor_column = 0;
  int cursor_row = 0;
  CursorShape cursor = CursorShape::kHidden;

  const Cell& at(int row, int column) const {
    return cells[static_cast<std::size_t>(row * columns + column)];
  }
};

// The screen as the BIOS data area describes it: columns (word at 4Ah, 1 to 255), rows (byte
// at 84h plus one), page 0 of B800:0000, the page-0 cursor and its shape.
Frame ReadFrame(const Memory& memory);

// What the BIOS cursor shape (start line byte at 61h, end line byte at 60h) looks like: hidden
// when bit 5 of the start line is set or the start is below the end; an underline when it
// covers at most three scan lines (0607h, 0D0Eh); a block otherwise (0007h, 000Fh, 0407h).
CursorShape CursorShapeOf(uint8_t start_line, uint8_t end_line);

// The SGR parameters of an attribute's colours: foreground from the low nibble (30-37, or
// 90-97 when bit 3 is set), background from bits 4-6 (40-47). Bit 7 (blink) is ignored.
int ForegroundSgr(uint8_t attribute);
int BackgroundSgr(uint8_t attribute);

struct TerminalSize {
  int columns = 80;
  int rows = 25;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// Escape sequences that take the terminal over and give it back (besides the termios modes):
// the alternate screen and no automatic wrap; on leaving, default colours, a visible cursor
// and the normal screen, after the terminal's own cursor shape where shapes were set.
inline constexpr std::string_view kEnterTerminal = "\x1b[?1049h\x1b[?7l";
inline constexpr std::string_view kLeaveTerminal = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
inline constexpr std::string_view kDefaultCursorShape = "\x1b[0 q";

// Whether a terminal of this TERM takes cursor shapes (DECSCUSR). The Linux console and the
// old VT models would show part of the sequence as text.
bool TakesCursorShape(std::string_view term);

// Keeps what the terminal shows and appends to `out` the bytes that bring it to a new frame.
// The first frame, and the first after Invalidate() or a change of the terminal's or the
// screen's size, clears the terminal and draws every visible cell; later frames write only
// the cells that differ, with the shortest cursor moves and colour changes it finds. A screen
// larger than the terminal is cut at its right and bottom edges; a smaller one is drawn at the
// top left with the rest of the terminal cleared.
class FrameRenderer {
 public:
  // Without `cursor_shapes` the cursor is shown or hidden but keeps the terminal's shape.
  explicit FrameRenderer(bool cursor_shapes = true) : cursor_shapes_(cursor_shapes) {}
  void Render(const Frame& frame, TerminalSize size, std::string& out);
  // Forgets everything the terminal shows: the next frame is drawn whole, every mode with it.
  void Invalidate();

 private:
  struct Position {
    int row;
    int column;
    friend bool operator==(const Position&, const Position&) = default;
  };
  void MoveTo(Position to, const Frame& frame, std::string& out);
  void SetAttribute(uint8_t attribute, std::string& out);
  void DrawCell(const Frame& frame, Position at, std::string& out);
  void PlaceCursor(const Frame& frame, std::string& out);

  bool cursor_shapes_;
  std::optional<Frame> shown_;  // what the terminal shows: the last frame rendered
  TerminalSize size_;
  // The terminal's state as left by the last bytes; unknown (nullopt) after a clear or a write
  // into the last column.
  std::optional<Position> at_;
  std::optional<uint8_t> attribute_;
  std::optional<bool> cursor_visible_;
  std::optional<CursorShape> shape_;
};

}  // namespace machine
