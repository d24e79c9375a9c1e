#include "ide/editor.h"
#include "files/testing/file_size_limit.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "ide/fake_pc.h"
#include "ide/host_files.h"
#include "ide/key_codes.h"

namespace ide {
namespace {

using Lines = std::vector<std::string>;

std::vector<uint16_t> Typed(std::string_view text) {
  std::vector<uint16_t> out;
  for (char c : text)
    out.push_back(static_cast<uint8_t>(c));
  return out;
}

std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A stand-in for the case correction's gate and walk, enough to see that the editor's calls
// line up: lines pass when the watched word equals the mark, or is one off after Enter,
// Backspace or Del; reserved words become lower case and identifiers upper case.
void RecaseLikeTheGate(const InterruptCall& call, machine::Memory& memory) {
  uint16_t key = call.last_key;
  int tolerance = (key == keys::kEnter || key == keys::kBackspace || key == keys::kDelete) ? 1
                  : ((key & 0xFF) >= 0x20)                                                 ? 0
                                                                                           : -1;
  int distance = static_cast<int8_t>(static_cast<uint8_t>(call.watched_value - call.mark_value));
  if (tolerance < 0 || std::abs(distance) > tolerance) return;
  for (uint16_t i = 0; i < call.text.size(); ++i) {
    char c = call.text[i];
    if (call.classes[i] == '3') c = static_cast<char>(std::tolower(c));
    if (call.classes[i] == '4') c = static_cast<char>(std::toupper(c));
    memory.Write8(call.regs.es, static_cast<uint16_t>(call.regs.si + i), static_cast<uint8_t>(c));
  }
}

class EditorTest : public ::testing::Test {
 protected:
  static constexpr const char* kPath = "dir/t.pas";

  // Runs the editor on `text` (no file when nullopt) with `keys`; returns its exit code.
  int Run(std::optional<std::string> text, std::vector<uint16_t> keys) {
    if (text) files.files[kPath] = *text;
    pc.keys.assign(keys.begin(), keys.end());
    editor.emplace(pc, files, kPath);
    return editor->Run();
  }

  std::vector<InterruptCall> CallsOf(uint8_t number) const {
    std::vector<InterruptCall> out;
    for (const InterruptCall& call : pc.calls) {
      if (call.number == number) out.push_back(call);
    }
    return out;
  }

  // The calls made after the last key was read.
  std::vector<InterruptCall> CallsAfterLastKey() const {
    std::size_t i = pc.calls.size();
    while (i > 0 && !(pc.calls[i - 1].number == 0x16 && pc.calls[i - 1].regs.ah() == 0x10))
      --i;
    return {pc.calls.begin() + static_cast<std::ptrdiff_t>(i), pc.calls.end()};
  }

  FakePc pc;
  FakeFiles files;
  std::optional<Editor> editor;
};

TEST_F(EditorTest, StartsWithModeBlockWatchRefThenEveryLineBeforeTheCursor) {
  EXPECT_EQ(Run("program p;\r\nbegin\r\n", {}), 1);  // no keys: the machine hangs up

  ASSERT_EQ(pc.calls.size(), 10u);
  EXPECT_EQ(pc.calls[0].number, 0x10);
  EXPECT_EQ(pc.calls[0].regs.ax, 0x0003);
  EXPECT_EQ(pc.calls[1].number, 0x21);
  EXPECT_EQ(pc.calls[1].regs.ax, 0x4800);
  EXPECT_EQ(pc.calls[1].regs.bx, 0x1000);

  const InterruptCall& watch = pc.calls[2];
  EXPECT_EQ(watch.number, 0x66);
  EXPECT_EQ(watch.regs.ss, FakePc::kBlockSegment);
  EXPECT_EQ(watch.regs.bp, 0x0400);
  EXPECT_LT(watch.regs.sp, 0x0400 - 38);
  EXPECT_EQ(watch.record, (machine::FarPtr{FakePc::kBlockSegment, 0x0000}));

  const Lines lines = {"program p;", "begin", ""};
  const std::string classes[] = {"3333333145", "33333", ""};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const InterruptCall& mark = pc.calls[3 + 2 * i];
    const InterruptCall& recase = pc.calls[4 + 2 * i];
    EXPECT_EQ(mark.number, 0x68);
    EXPECT_EQ(mark.regs.al(), i);
    EXPECT_EQ(recase.number, 0x65);
    EXPECT_EQ(recase.regs.es, FakePc::kBlockSegment);
    EXPECT_EQ(recase.regs.ss, FakePc::kBlockSegment);
    EXPECT_EQ(recase.regs.bp, 0x0400);
    EXPECT_EQ(recase.regs.si, 0x0800);
    EXPECT_EQ(recase.regs.cx, lines[i].size());
    EXPECT_EQ(recase.enable_word, 1);
    EXPECT_EQ(recase.watched_value, 0);
    EXPECT_EQ(recase.text, lines[i]);
    EXPECT_EQ(recase.classes, classes[i]);
  }
  EXPECT_EQ(pc.calls[9].number, 0x10);
  EXPECT_EQ(pc.calls[9].regs.ah(), 0x02);
  EXPECT_EQ(pc.calls[9].regs.dx, 0x0000);
}

TEST_F(EditorTest, DrawsSyntaxColoursAndStatusLine) {
  Run("begin x\t{c} 's' 12\r\n", {});
  const uint16_t expected[] = {0x1F62, 0x1F65, 0x1F67, 0x1F69, 0x1F6E, 0x1E20, 0x1E78,
                               0x1E20, 0x177B, 0x1763, 0x177D, 0x1E20, 0x1B27, 0x1B73,
                               0x1B27, 0x1E20, 0x1B31, 0x1B32, 0x1E20, 0x1E20};
  for (int column = 0; column < 20; ++column) {
    EXPECT_EQ(pc.Cell(0, column), expected[column]) << "column " << column;
  }
  EXPECT_EQ(pc.Cell(1, 0), 0x1E20);
  EXPECT_EQ(pc.RowText(24).rfind(" t.pas  Line 1  Col 1  Insert  F2 Save  Alt+X Exit", 0), 0u)
      << pc.RowText(24);
  EXPECT_EQ(pc.Cell(24, 79) >> 8, 0x70);
}

TEST_F(EditorTest, FollowsTheGeometryOfTheBiosDataArea) {
  pc.columns = 132;
  pc.rows = 43;
  std::string wide(140, 'a');
  Run("x\n" + wide, {keys::kDown, keys::kEnd});
  EXPECT_EQ(pc.RowText(42).rfind(" t.pas  Line 2  Col 141", 0), 0u) << pc.RowText(42);
  // The long line is scrolled so the cursor's column 140 shows at screen column 131.
  EXPECT_EQ(pc.Cell(1, 122), 0x1E61);
  EXPECT_EQ(pc.Cell(1, 131), 0x1E20);
  EXPECT_EQ(pc.calls.back().regs.dx, 0x0183);
}

TEST_F(EditorTest, RedrawsWhenTheModeChangesWhileIdle) {
  pc.on_idle = [this] {
    pc.columns = 132;
    pc.rows = 43;
    pc.memory().Write16(0x40, 0x4A, 132);
    pc.memory().Write8(0x40, 0x84, 42);
  };
  Run("x", {0});
  EXPECT_EQ(pc.RowText(42).rfind(" t.pas  Line 1", 0), 0u) << pc.RowText(42);
  EXPECT_EQ(CallsOf(0x65).size(), 2u);
}

TEST_F(EditorTest, CheckingWithNothingWaitingIdlesWithoutRedrawing) {
  Run("x", {0, 0, 'a'});
  EXPECT_EQ(pc.idles, 2);
  EXPECT_EQ(CallsOf(0x65).size(), 2u);  // start and after the key
  EXPECT_EQ(editor->lines(), Lines{"ax"});
}

TEST_F(EditorTest, TypedLineIsRecasedInPlaceAndSaved) {
  pc.recase = RecaseLikeTheGate;
  EXPECT_EQ(
      Run(std::nullopt, Typed("BEGIN writeln;") + std::vector<uint16_t>{keys::kF2, keys::kAltX}),
      0);
  EXPECT_EQ(files.files[kPath], "begin WRITELN;");
  EXPECT_EQ(editor->lines(), Lines{"begin WRITELN;"});
}

TEST_F(EditorTest, TheCursorLineBeyond255MatchesItsMarkExactly) {
  // Printable keys let a line through only when the watched word equals the 8-bit mark.
  std::string text;
  for (int i = 0; i < 300; ++i)
    text += "x\n";
  std::vector<uint16_t> keys(299, keys::kDown);
  keys.push_back('a');
  Run(text, keys);
  int cursor_line_calls = 0;
  std::vector<InterruptCall> after = CallsAfterLastKey();
  for (std::size_t i = 0; i + 1 < after.size(); ++i) {
    if (after[i].number != 0x68 || after[i].regs.al() != 299 % 256) continue;
    EXPECT_EQ(after[i + 1].watched_value, after[i].regs.al());
    ++cursor_line_calls;
  }
  EXPECT_EQ(cursor_line_calls, 1);
}

TEST_F(EditorTest, RecasedLineMarksTheFileModified) {
  pc.recase = RecaseLikeTheGate;
  Run("end", {keys::kEnd, 'x'});
  EXPECT_EQ(editor->lines(), Lines{"ENDX"});
  EXPECT_TRUE(editor->modified());
}

TEST_F(EditorTest, LineLeftByEnterOrJoinedIsHandedOverWithItsNeighbourNumber) {
  struct Case {
    std::string text;
    std::vector<uint16_t> keys;
    Lines lines;
    uint16_t cursor_line;
  };
  const Case cases[] = {
      {"END", {keys::kEnd}, {"END"}, 0},  // cursor keys recase nothing
      {"END", {keys::kEnd, keys::kEnter}, {"end", ""}, 1},
      {"BEGIN\r\n x", {keys::kDown, keys::kHome, keys::kBackspace}, {"begin X"}, 0},
      {"x\r\nBEGIN", {keys::kEnd, keys::kDelete}, {"XBEGIN"}, 0},
  };
  for (const Case& c : cases) {
    pc.calls.clear();
    pc.recase = RecaseLikeTheGate;
    Run(c.text, c.keys);
    EXPECT_EQ(editor->lines(), c.lines) << c.text;
    std::vector<InterruptCall> after = CallsAfterLastKey();
    std::size_t handed = 0;
    for (std::size_t i = 0; i + 1 < after.size(); ++i) {
      if (after[i].number != 0x68) continue;
      ASSERT_EQ(after[i + 1].number, 0x65);
      EXPECT_EQ(after[i].regs.al(), handed);
      EXPECT_EQ(after[i + 1].watched_value, c.cursor_line);
      ++handed;
    }
    EXPECT_EQ(handed, c.lines.size()) << c.text;
  }
}

// Every cell of the 80x25 screen.
std::vector<uint16_t> Screen(const FakePc& pc) {
  std::vector<uint16_t> cells;
  for (int row = 0; row < 25; ++row)
    for (int column = 0; column < 80; ++column)
      cells.push_back(pc.Cell(row, column));
  return cells;
}

// A paste of a few hundred lines at the end of a file, with some editing keys among them: the
// screen scrolls, lines pass 255, comments open and close over lines, lines are joined, split
// and deleted.
std::vector<uint16_t> PastedKeys() {
  using namespace keys;
  std::vector<uint16_t> out = {kCtrlPageDown};  // the paste goes to the file's end
  for (int i = 0; i < 300; ++i) {
    std::string line = "BEGIN Value" + std::to_string(i) + " := sum(x, " + std::to_string(i) + ")";
    if (i % 7 == 0) line += " { opens";
    if (i % 7 == 3) line += " closes }";
    out = out + Typed(line);
    if (i % 40 == 39) out = out + std::vector<uint16_t>{kUp, kEnd, kBackspace, kDelete, kDown};
    if (i % 45 == 44) out = out + std::vector<uint16_t>{kHome, kTab, kEnd, kLeft, 'x', kRight};
    if (i % 60 == 59) out = out + std::vector<uint16_t>{kEnter, 'y', kCtrlY, kUp, kEnd};
    if (i % 90 == 89) out = out + std::vector<uint16_t>{kPageUp, kCtrlPageDown};
    // Enter and Del among the lines not corrected yet at the file's start: the gate reaches
    // the line above and the line below the cursor. Then back to the end.
    if (i % 50 == 49) {
      out = out + std::vector<uint16_t>{kCtrlPageUp};
      out = out + std::vector<uint16_t>(static_cast<std::size_t>(i / 50 * 3 + 1), kDown);
      out = out + std::vector<uint16_t>{kEnd, kEnter, kCtrlY, kDown, kDown, kDelete, kCtrlPageDown};
    }
    out.push_back(i % 31 == 30 ? kBackspace : kEnter);
  }
  return out;
}

// One session on a PC of its own (the fake keeps the last key and mark between runs).
struct Session {
  Lines lines;
  bool modified = false;
  std::vector<uint16_t> screen;
  std::vector<uint64_t> shown;  // a hash of the screen whenever the next key is read
  std::vector<InterruptCall> calls;
};

Session RunSession(const std::string& text, const std::vector<uint16_t>& keys) {
  FakePc pc;
  FakeFiles files;
  files.files["t.pas"] = text;
  pc.keys.assign(keys.begin(), keys.end());
  pc.recase = RecaseLikeTheGate;
  Session session;
  pc.on_read = [&] {
    uint64_t hash = 14695981039346656037u;  // FNV-1a over the cells
    for (uint16_t cell : Screen(pc))
      hash = (hash ^ cell) * 1099511628211u;
    session.shown.push_back(hash);
  };
  Editor editor(pc, files, "t.pas");
  editor.Run();
  session.lines = editor.lines();
  session.modified = editor.modified();
  session.screen = Screen(pc);
  session.calls = pc.calls;
  return session;
}

// Keys that arrive while others wait (a paste) take the cheap way: only the lines the case
// correction may change are handed over and only changed cells drawn. The text and the screen,
// before every key and at the end, must be exactly those of the same keys typed one at a time,
// each followed by the whole redraw, and the requests per key must stay few.
TEST(EditorPasteTest, PastedKeysEndAsTheSameKeysTypedOneByOne) {
  std::string start = "PROGRAM p;\r\n";
  for (int i = 0; i < 40; ++i)
    start += "BEGIN Old := VALUE" + std::to_string(i) + "; END\r\n";
  const std::vector<uint16_t> pasted = PastedKeys();
  std::vector<uint16_t> typed;
  for (uint16_t key : pasted)
    typed = typed + std::vector<uint16_t>{key, 0};  // nothing waits after any key

  const Session one_by_one = RunSession(start, typed);
  const Session paste = RunSession(start, pasted);
  ASSERT_GT(one_by_one.lines.size(), 280u);
  // The lines outside comments were corrected, the old ones at the Enter among them too.
  const auto corrected =
      std::count_if(one_by_one.lines.begin(), one_by_one.lines.end(), [](const std::string& line) {
        return line.starts_with("begin VALUE") || line.starts_with("begin OLD := VALUE");
      });
  EXPECT_GT(corrected, 20);
  for (const char* old_line : {"begin OLD := VALUE0; end", "begin OLD := VALUE1; end",
                               "begin OLD := VALUE2; end", "begin OLD := VALUE4; end"}) {
    EXPECT_NE(std::find(one_by_one.lines.begin(), one_by_one.lines.end(), old_line),
              one_by_one.lines.end())
        << old_line;
  }
  EXPECT_EQ(paste.lines, one_by_one.lines);
  EXPECT_EQ(paste.modified, one_by_one.modified);
  EXPECT_EQ(paste.screen, one_by_one.screen);
  ASSERT_EQ(paste.shown.size(), pasted.size());
  ASSERT_EQ(one_by_one.shown.size(), pasted.size());
  for (std::size_t i = 0; i < pasted.size(); ++i)
    ASSERT_EQ(paste.shown[i], one_by_one.shown[i]) << "the screen before key " << i;

  // Between two keys of the paste: a check, a read, and 68h and 65h for at most three lines.
  std::size_t reads = 0;
  std::size_t recases_in_paste = 0;
  std::size_t since_read = 0;
  for (const InterruptCall& call : paste.calls) {
    if (call.number == 0x16 && call.regs.ah() == 0x10) {
      ++reads;
      since_read = 0;
    } else if (call.number == 0x65 && reads > 0 && reads < pasted.size()) {
      ++recases_in_paste;
      EXPECT_LE(++since_read, 3u) << "key " << reads;
    }
  }
  EXPECT_LE(paste.calls.size(), 9 * pasted.size());
  std::size_t recases_one_by_one = 0;
  for (const InterruptCall& call : one_by_one.calls)
    recases_one_by_one += call.number == 0x65;
  EXPECT_LT(recases_in_paste * 5, recases_one_by_one);
}

TEST_F(EditorTest, CommentStateCarriesIntoTheClassesOfLaterLines) {
  Run("{ a\nb }", {keys::kDelete});
  std::vector<InterruptCall> after = CallsAfterLastKey();
  ASSERT_GE(after.size(), 4u);
  EXPECT_EQ(after[1].classes, "14");   // " a"
  EXPECT_EQ(after[3].classes, "415");  // "b }" no longer inside a comment
}

struct KeyCase {
  std::string name;
  std::string text;
  std::vector<uint16_t> keys;
  Lines lines;
  std::size_t line, column;
};

TEST_F(EditorTest, EditingAndMovingKeys) {
  using namespace keys;
  std::string thirty;
  for (int i = 0; i < 30; ++i)
    thirty += "l\n";
  const KeyCase cases[] = {
      {"backspace", "abc", {kEnd, kLeft, kBackspace}, {"ac"}, 0, 1},
      {"del", "abc", {kRight, kDelete}, {"ac"}, 0, 1},
      {"del joins", "ab\ncd", {kEnd, kDelete}, {"abcd"}, 0, 2},
      {"backspace joins", "ab\ncd", {kDown, kBackspace}, {"abcd"}, 0, 2},
      {"backspace at start", "ab", {kBackspace}, {"ab"}, 0, 0},
      {"enter keeps indent", "  begin", {kEnd, kEnter}, {"  begin", "  "}, 1, 2},
      {"enter splits", "abcd", {kRight, kRight, kEnter}, {"ab", "cd"}, 1, 0},
      {"overwrite", "abc", {kInsert, 'X', 'Y'}, {"XYc"}, 0, 2},
      {"overwrite at end", "ab", {kInsert, kEnd, 'X'}, {"abX"}, 0, 3},
      {"tab", "ab", {kRight, kTab}, {"a       b"}, 0, 8},
      {"ctrl right", "one two", {kCtrlRight}, {"one two"}, 0, 4},
      {"ctrl left", "one two", {kEnd, kCtrlLeft}, {"one two"}, 0, 4},
      {"ctrl left wraps", "ab\nc", {kDown, kCtrlLeft}, {"ab", "c"}, 0, 2},
      {"grey keys", "abc", {0x4FE0, 0x4BE0}, {"abc"}, 0, 2},
      {"code page letter", "x", {0x23E0}, {"\xE0x"}, 0, 1},
      {"goal column", "a\nbb\nccc", {kDown, kDown, kEnd, kUp}, {"a", "bb", "ccc"}, 1, 2},
      {"left wraps", "ab\nc", {kDown, kLeft}, {"ab", "c"}, 0, 2},
      {"right wraps", "ab\nc", {kEnd, kRight}, {"ab", "c"}, 1, 0},
      {"file end and start", "a\nb\nccc", {kCtrlPageDown}, {"a", "b", "ccc"}, 2, 3},
      {"ctrl y", "a\nb\nc", {kDown, kCtrlY}, {"a", "c"}, 1, 0},
      {"escape types nothing", "a", {kEsc}, {"a"}, 0, 0},
  };
  for (const KeyCase& c : cases) {
    Run(c.text, c.keys);
    EXPECT_EQ(editor->lines(), c.lines) << c.name;
    EXPECT_EQ(editor->cursor_line(), c.line) << c.name;
    EXPECT_EQ(editor->cursor_column(), c.column) << c.name;
  }
  Run(thirty, {kPageDown});
  EXPECT_EQ(editor->cursor_line(), 24u);
  EXPECT_EQ(pc.RowText(0)[0], 'l');
  EXPECT_EQ(pc.calls.back().regs.dx >> 8, 0);  // the page scrolled with the cursor
  Run(thirty, {kPageDown, kPageUp, kCtrlPageDown, kCtrlPageUp});
  EXPECT_EQ(editor->cursor_line(), 0u);
  EXPECT_FALSE(editor->modified());
}

TEST_F(EditorTest, SavesWithTheLineEndingsItRead) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\nb\n", "xa\nb\n"},
      {"a\r\nb\r\n", "xa\r\nb\r\n"},
  };
  for (const auto& [before, after] : cases) {
    Run(before, {'x', keys::kF2});
    EXPECT_EQ(files.files[kPath], after);
    EXPECT_FALSE(editor->modified());
    EXPECT_EQ(editor->message(), "Saved");
  }
}

TEST_F(EditorTest, NewFileIsCreatedOnTheFirstSave) {
  EXPECT_EQ(Run(std::nullopt, {keys::kAltX}), 0);
  EXPECT_EQ(files.writes, 0);
  EXPECT_EQ(Run(std::nullopt, {'a', keys::kEnter, 'b', keys::kF2, keys::kAltX}), 0);
  EXPECT_EQ(files.files[kPath], "a\r\nb");
}

TEST_F(EditorTest, AltXAsksBeforeDroppingChanges) {
  struct Case {
    uint16_t answer;
    int exit_code;
    int writes;
  };
  const Case cases[] = {{'n', 0, 0}, {'Y', 0, 1}, {keys::kEsc, 1, 0}};
  for (const Case& c : cases) {
    files.writes = 0;
    EXPECT_EQ(Run("a", {'x', keys::kAltX, c.answer}), c.exit_code);
    EXPECT_EQ(files.writes, c.writes);
  }
  Run("a", {'x', keys::kAltX});
  EXPECT_NE(pc.RowText(24).find("Save changes? Y/N"), std::string::npos);
  // Leaving after the editor cleared the screen for whoever comes next.
  Run("a", {keys::kAltX});
  EXPECT_EQ(pc.Cell(0, 0), 0x0720);
}

TEST_F(EditorTest, FailedWriteKeepsTheChangesAndStays) {
  files.fail_writes = true;
  EXPECT_EQ(Run("a", {'x', keys::kF2, keys::kAltX, 'y'}), 1);
  EXPECT_TRUE(editor->modified());
  EXPECT_EQ(editor->message(), "Cannot write dir/t.pas: No space left on device");
}

// F2, typed or stored by an auto-save, with the host's files: the system refuses the write
// midway (past the file size limit), so the file stays as it was, byte for byte, the buffer
// stays modified and the status line says why.
TEST_F(EditorTest, RefusedSaveLeavesTheFileAndSaysWhy) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ide_editor_save_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "unit.pas").string();
  std::string text = "program p;\r\nbegin\r\n";
  for (int i = 0; i < 500; ++i)
    text += "  writeln(" + std::to_string(i) + ");\r\n";
  text += "end.\r\n";
  std::ofstream(path, std::ios::binary) << text;

  HostFiles host_files;
  pc.keys.assign({keys::kEnter, 'x', keys::kF2});
  Editor host_editor(pc, host_files, path);
  {
    files::FileSizeLimit limit(text.size());
    host_editor.Run();
  }

  std::ifstream in(path, std::ios::binary);
  std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::filesystem::remove_all(dir);

  EXPECT_EQ(after, text);
  EXPECT_EQ(names, std::vector<std::string>{"unit.pas"});
  EXPECT_TRUE(host_editor.modified());
  const std::string reason = "Cannot write " + path + ": " + std::strerror(EFBIG);
  EXPECT_EQ(host_editor.message(), reason);
  EXPECT_NE(pc.RowText(24).find(" unit.pas*  Line 2  Col 2  Insert  Cannot write "),
            std::string::npos)
      << pc.RowText(24);
}

TEST_F(EditorTest, UnreadableFileIsNeverOverwritten) {
  files.fail_reads = true;
  Run("a", {'x', keys::kF2});
  EXPECT_EQ(files.writes, 0);
  EXPECT_EQ(files.files[kPath], "a");
}

TEST_F(EditorTest, WithoutMemoryForTheServicesItStillEdits) {
  pc.refuse_memory = true;
  EXPECT_EQ(Run("a", {'x', keys::kF2, keys::kAltX}), 0);
  EXPECT_EQ(files.files[kPath], "xa");
  for (uint8_t number : {0x65, 0x66, 0x68})
    EXPECT_TRUE(CallsOf(number).empty());
}

TEST_F(EditorTest, LineLongerThanTheBufferIsShownButNotHandedOver) {
  Run(std::string(0x7801, 'a') + "\nb", {});
  std::vector<InterruptCall> marks = CallsOf(0x68);
  std::vector<InterruptCall> recases = CallsOf(0x65);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].regs.al(), 1);
  ASSERT_EQ(recases.size(), 1u);
  EXPECT_EQ(recases[0].text, "b");
  EXPECT_EQ(pc.Cell(0, 79), 0x1E61);
}

}  // namespace
}  // namespace ide
