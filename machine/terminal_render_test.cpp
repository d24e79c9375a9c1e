#include "machine/terminal_render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/bios_data.h"

namespace machine {
namespace {

// A screen of the given rows (all of one width), light grey on black, with an underline
// cursor at the top left.
Frame Screen(std::vector<std::string> rows) {
  Frame frame;
  frame.rows = static_cast<int>(rows.size());
  frame.columns = static_cast<int>(rows[0].size());
  for (const std::string& row : rows)
    for (char c : row)
      frame.cells.push_back({static_cast<uint8_t>(c), 0x07});
  frame.cursor = CursorShape::kUnderline;
  return frame;
}

Frame With(Frame frame, int row, int column, uint8_t character, uint8_t attribute = 0x07) {
  frame.cells[static_cast<std::size_t>(row * frame.columns + column)] = {character, attribute};
  return frame;
}

Frame CursorAt(Frame frame, int row, int column, CursorShape shape = CursorShape::kUnderline) {
  frame.cursor_row = row;
  frame.cursor_column = column;
  frame.cursor = shape;
  return frame;
}

std::string Shown(const std::string& bytes) {
  std::string s;
  for (unsigned char c : bytes)
    s += c == 0x1B ? std::string("\\e") : std::string(1, c);
  return s;
}

TEST(FrameRendererTest, FirstFrameClearsAndDrawsEveryCell) {
  FrameRenderer renderer;
  std::string out;
  renderer.Render(CursorAt(Screen({"ab ", "cd "}), 1, 2), {3, 2}, out);
  EXPECT_EQ(Shown(out), Shown("\x1b[0m\x1b[2J"
                              "\x1b[H\x1b[37;40mab "
                              "\x1b[2Hcd "
                              "\x1b[2;3H\x1b[3 q\x1b[?25h"));
}

struct DiffCase {
  const char* what;
  Frame before;
  Frame after;
  TerminalSize size;     // of the second frame; the first is drawn on 8×2
  std::string expected;  // the bytes of the second frame only
};

TEST(FrameRendererTest, LaterFramesWriteOnlyWhatChanged) {
  const Frame line = CursorAt(Screen({"aaaaaaaa", "bbbbbbbb"}), 0, 7);
  const DiffCase cases[] = {
      {"nothing changed", line, line, {8, 2}, ""},
      {"one cell: a move, the character",
       line,
       With(line, 1, 2, 'X'),
       {8, 2},
       "\x1b[2;3HX\x1b[1;8H"},
      {"a short gap is rewritten, not skipped",
       line,
       With(With(line, 0, 0, 'X'), 0, 3, 'Y'),
       {8, 2},
       "\x1b[HXaaYaaa"},
      {"a long gap is skipped",
       CursorAt(line, 1, 0),
       CursorAt(With(With(line, 0, 0, 'X'), 0, 6, 'Y'), 1, 0),
       {8, 2},
       "\x1b[HX\x1b[5CY\x1b[2H"},
      {"a gap of one",
       CursorAt(line, 1, 0),
       CursorAt(With(With(line, 0, 1, 'X'), 0, 3, 'Y'), 1, 0),
       {8, 2},
       "\x1b[1;2HXaY\x1b[2H"},
      {"a gap in another colour is skipped",
       With(CursorAt(line, 1, 0), 0, 2, 'a', 0x70),
       With(With(With(CursorAt(line, 1, 0), 0, 2, 'a', 0x70), 0, 1, 'X'), 0, 3, 'Y'),
       {8, 2},
       "\x1b[1;2HX\x1b[CY\x1b[2H"},
      {"a changed colour is set and set back",
       CursorAt(line, 1, 0),
       CursorAt(With(With(With(line, 0, 1, 'X'), 0, 2, 'a', 0x70), 0, 3, 'Y'), 1, 0),
       {8, 2},
       "\x1b[1;2HX\x1b[30;47ma\x1b[37;40mY\x1b[2H"},
      {"only the colour that changes is set",
       line,
       With(With(line, 1, 0, 'A', 0x17), 1, 1, 'B', 0x1F),
       {8, 2},
       "\x1b[2H\x1b[44mA\x1b[97mB\x1b[1;8H"},
      {"attribute alone changes, blink bit ignored",
       line,
       With(line, 1, 4, 'b', 0x8E),
       {8, 2},
       "\x1b[2;5H\x1b[93mb\x1b[1;8H"},
      {"box drawing and Cyrillic as UTF-8",
       line,
       With(With(line, 1, 0, 0xC9), 1, 1, 0x80),
       {8, 2},
       "\x1b[2H╔А\x1b[1;8H"},
      {"after the last column the cursor is placed again",
       CursorAt(line, 1, 5),
       CursorAt(With(line, 0, 7, 'Z'), 1, 5),
       {8, 2},
       "\x1b[1;8HZ\x1b[2;6H"},
      {"the cursor moves alone", line, CursorAt(line, 1, 1), {8, 2}, "\x1b[2;2H"},
      {"the cursor becomes a block",
       line,
       CursorAt(line, 0, 7, CursorShape::kBlock),
       {8, 2},
       "\x1b[1 q"},
      {"the cursor is hidden",
       line,
       CursorAt(line, 0, 7, CursorShape::kHidden),
       {8, 2},
       "\x1b[?25l"},
      {"a cursor outside the terminal is hidden",
       line,
       CursorAt(line, 1, 7),
       {6, 2},
       "\x1b[0m\x1b[2J\x1b[H\x1b[37;40maaaaaa\x1b[2Hbbbbbb\x1b[?25l"},
      {"a resize draws everything again",
       line,
       line,
       {9, 3},
       "\x1b[0m\x1b[2J\x1b[H\x1b[37;40maaaaaaaa\x1b[2Hbbbbbbbb\x1b[1;8H"},
      {"a new screen size draws everything again",
       line,
       CursorAt(Screen({"cc"}), 0, 0),
       {8, 2},
       "\x1b[0m\x1b[2J\x1b[H\x1b[37;40mcc\x1b[H"},
  };
  for (const DiffCase& c : cases) {
    FrameRenderer renderer;
    std::string first;
    renderer.Render(c.before, {8, 2}, first);
    std::string out;
    renderer.Render(c.after, c.size, out);
    EXPECT_EQ(Shown(out), Shown(c.expected)) << c.what;
  }
}

TEST(FrameRendererTest, ScreenLargerThanTheTerminalIsCut) {
  FrameRenderer renderer;
  std::string out;
  renderer.Render(CursorAt(Screen({"abcd", "efgh", "ijkl"}), 1, 1), {2, 2}, out);
  EXPECT_EQ(Shown(out),
            Shown("\x1b[0m\x1b[2J\x1b[H\x1b[37;40mab\x1b[2Hef\x1b[2;2H\x1b[3 q\x1b[?25h"));
  // Cells outside the terminal change without a byte written.
  out.clear();
  renderer.Render(CursorAt(With(Screen({"abcd", "efgh", "ijkl"}), 2, 3, 'X'), 1, 1), {2, 2}, out);
  EXPECT_EQ(out, "");
}

TEST(FrameRendererTest, InvalidateDrawsTheSameFrameWholeWithEveryMode) {
  FrameRenderer renderer;
  const Frame frame = CursorAt(Screen({"ab"}), 0, 1, CursorShape::kBlock);
  std::string first;
  renderer.Render(frame, {2, 1}, first);
  renderer.Invalidate();
  std::string again;
  renderer.Render(frame, {2, 1}, again);
  EXPECT_EQ(Shown(again), Shown(first));
  EXPECT_EQ(Shown(again), Shown("\x1b[0m\x1b[2J\x1b[H\x1b[37;40mab\x1b[1;2H\x1b[1 q\x1b[?25h"));
}

TEST(FrameRendererTest, WithoutCursorShapesTheCursorIsOnlyShownOrHidden) {
  FrameRenderer renderer(/*cursor_shapes=*/false);
  std::string out;
  renderer.Render(CursorAt(Screen({"ab"}), 0, 1, CursorShape::kBlock), {2, 1}, out);
  EXPECT_EQ(Shown(out), Shown("\x1b[0m\x1b[2J\x1b[H\x1b[37;40mab\x1b[1;2H\x1b[?25h"));
}

TEST(FrameRendererTest, TerminalsThatTakeCursorShapes) {
  for (const char* term :
       {"xterm", "xterm-256color", "tmux-256color", "screen", "rxvt-unicode", ""})
    EXPECT_TRUE(TakesCursorShape(term)) << term;
  for (const char* term : {"linux", "vt100", "vt220", "dumb"})
    EXPECT_FALSE(TakesCursorShape(term)) << term;
}

TEST(ColourTest, PcAttributesAsAnsiColours) {
  const struct {
    uint8_t attribute;
    int foreground;
    int background;
  } cases[] = {
      {0x07, 37, 40},  // light grey on black
      {0x1E, 93, 44},  // yellow on blue
      {0x4F, 97, 41},  // white on red
      {0x70, 30, 47},  // black on light grey
      {0x03, 36, 40},  // cyan
      {0x06, 33, 40},  // brown
      {0x09, 94, 40},  // light blue
      {0x0C, 91, 40},  // light red
      {0x08, 90, 40},  // dark grey
      {0x25, 35, 42},  // magenta on green
      {0xE1, 34, 43},  // blink bit ignored: blue on brown
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ForegroundSgr(c.attribute), c.foreground) << std::hex << int{c.attribute};
    EXPECT_EQ(BackgroundSgr(c.attribute), c.background) << std::hex << int{c.attribute};
  }
}

TEST(CursorShapeTest, FromTheBiosStartAndEndLines) {
  const struct {
    uint8_t start, end;
    CursorShape shape;
  } cases[] = {
      {0x06, 0x07, CursorShape::kUnderline}, {0x0D, 0x0E, CursorShape::kUnderline},
      {0x07, 0x07, CursorShape::kUnderline}, {0x05, 0x07, CursorShape::kUnderline},
      {0x04, 0x07, CursorShape::kBlock},     {0x00, 0x07, CursorShape::kBlock},
      {0x00, 0x0F, CursorShape::kBlock},     {0x26, 0x07, CursorShape::kHidden},
      {0x20, 0x00, CursorShape::kHidden},    {0x07, 0x06, CursorShape::kHidden},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CursorShapeOf(c.start, c.end), c.shape) << int{c.start} << "," << int{c.end};
}

TEST(ReadFrameTest, TakesSizeCellsAndCursorFromMemory) {
  std::vector<uint8_t> bytes(kMemorySize);
  Memory memory(bytes);
  memory.Write16(bda::kSegment, bda::kColumns, 40);
  memory.Write8(bda::kSegment, bda::kRowsMinusOne, 24);
  memory.Write16(kTextSegment, (2 * 40 + 3) * 2, 0x1E41);
  memory.Write8(bda::kSegment, bda::kCursorPos, 5);
  memory.Write8(bda::kSegment, bda::kCursorPos + 1, 7);
  memory.Write8(bda::kSegment, bda::kCursorStartLine, 0x00);
  memory.Write8(bda::kSegment, bda::kCursorEndLine, 0x07);
  const Frame frame = ReadFrame(memory);
  EXPECT_EQ(frame.columns, 40);
  EXPECT_EQ(frame.rows, 25);
  EXPECT_EQ(frame.at(2, 3), (Cell{0x41, 0x1E}));
  EXPECT_EQ(frame.at(2, 4), (Cell{0x00, 0x00}));
  EXPECT_EQ(frame.cursor_column, 5);
  EXPECT_EQ(frame.cursor_row, 7);
  EXPECT_EQ(frame.cursor, CursorShape::kBlock);

  memory.Write16(bda::kSegment, bda::kColumns, 0);  // nonsense a program left there
  EXPECT_EQ(ReadFrame(memory).columns, 1);
}

}  // namespace
}  // namespace machine
