/*
 * Drives RunWordPopup against a FakePc whose interrupt vectors point at test handlers: interrupt
 * 16h hands out keys from a queue, 21h counts keyboard flushes, 33h records mouse calls and 10h
 * keeps a cursor position and shape. The screen is filled with a known pattern before each run, so
 * the tests can check the screen and cursor while the popup is open and after it closes. They also
 * check the console echo, the dictionary in memory, the words file in a MemoryFileSystem, the lock
 * on that file, and how each failing allocation leaves things.
 */
#include "kase/keyboard/word_popup.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "casing/dictionary/word_file.h"
#include "casing/testing/allocation_failure.h"
#include "casing/testing/memory_file_system.h"
#include "casing/testing/recording_console.h"
#include "kase/testing/fake_pc.h"

namespace kase {
namespace {

// BIOS keystroke words hold the scan code in the high byte and the character in the low byte; F1
// and F2 carry no character.
constexpr uint16_t kEnter = 0x1C0D, kEsc = 0x011B, kBackspace = 0x0E08, kF1 = 0x3B00,
                   kF2Key = 0x3C00;

// Every letter gets the same scan byte 1Eh, and only the low byte changes with the character: 'a'
// gives 1E61h.
uint16_t Letter(char c) {
  return static_cast<uint16_t>(0x1E00 | static_cast<uint8_t>(c));
}

class WordPopupTest : public testing::Test {
 protected:
  FakePc pc;
  RecordingConsole console;
  SharedState state;
  WordLists words;
  MemoryFileSystem files;
  // Path "words", no stamp yet and an empty personal path, so a change is written to "words"
  // itself.
  WordFile words_file{"words", std::nullopt, {}};
  PopupContext context{pc, console, state, words, files, words_file};

  // The popup reads these through interrupt 16h. Each test queues all its keys before Run, which
  // then expects the queue to be empty.
  std::deque<uint16_t> keys;
  // Counts DOS calls with AX = 0C00h, function 0Ch, which flushes the keyboard buffer.
  int flushes = 0;
  std::vector<uint16_t> mouse;
  // Start values that differ from the popup's 0000h and 0607h, so the tests can see that the
  // cursor was put back.
  uint16_t cursor_position = 0x0A05;  // row 10, column 5
  uint16_t cursor_shape = 0x0D0E;

  // Each vector points at its own address in segment F000h with a handler registered there, so
  // every interrupt the popup raises reaches one of these lambdas.
  void SetUp() override {
    SetScreen(80, 25);
    pc.SetVector(0x16, {0xF000, 0x16});
    pc.Register({0xF000, 0x16}, [this](CpuFrame& r) {
      // Only function 00h, read a key, is expected. A read on an empty queue fails the test
      // instead of hanging.
      ASSERT_EQ(r.ah(), 0x00);
      ASSERT_FALSE(keys.empty()) << "the popup waited for a key nobody typed";
      r.ax = keys.front();
      keys.pop_front();
    });
    pc.SetVector(0x21, {0xF000, 0x21});
    pc.Register({0xF000, 0x21}, [this](CpuFrame& r) { flushes += r.ax == 0x0C00; });
    pc.SetVector(0x33, {0xF000, 0x33});
    pc.Register({0xF000, 0x33}, [this](CpuFrame& r) { mouse.push_back(r.ax); });
    pc.SetVector(0x10, {0xF000, 0x10});
    pc.Register({0xF000, 0x10}, [this](CpuFrame& r) {
      // Function 03h reads the cursor position into DX and its shape into CX, 02h sets the
      // position from DX and 01h sets the shape from CX.
      if (r.ah() == 0x03) {
        r.dx = cursor_position;
        r.cx = cursor_shape;
      } else if (r.ah() == 0x02) {
        cursor_position = r.dx;
      } else if (r.ah() == 0x01) {
        cursor_shape = r.cx;
      }
    });
  }

  // Writes the BIOS column count and rows minus one, then fills each cell with attribute 1Eh and
  // letters running from A to Z: cell 27 holds 1E42h, 'B'.
  void SetScreen(uint16_t columns, uint8_t rows) {
    pc.Write16(bios::kDataSegment, bios::kColumns, columns);
    pc.Write8(bios::kDataSegment, bios::kRowsMinusOne, static_cast<uint8_t>(rows - 1));
    for (int i = 0; i < columns * rows; ++i)
      pc.Write16(bios::kTextSegment, static_cast<uint16_t>(i * 2),
                 static_cast<uint16_t>(0x1E00 | ('A' + i % 26)));
  }
  // Cells are read in row order, two bytes each, from offset 0 of the text segment.
  std::vector<uint16_t> Screen(int cells) {
    std::vector<uint16_t> out;
    for (int i = 0; i < cells; ++i)
      out.push_back(pc.Read16(bios::kTextSegment, static_cast<uint16_t>(i * 2)));
    return out;
  }
  void Type(std::string_view letters) {
    for (char c : letters)
      keys.push_back(Letter(c));
  }
  // Keys still queued after the popup returns mean that it closed earlier than the test meant.
  void Run(PopupKind kind) {
    state.popup_kind = kind;
    RunWordPopup(context);
    EXPECT_TRUE(keys.empty()) << "keys left unread";
  }
  // Lists the words of one length, in the order the list holds them.
  std::vector<std::string> Words(int length) {
    std::vector<std::string> out;
    for (int i = 0; i < words[length].count; ++i)
      out.emplace_back(ItemWord(WordAt(words[length], i)));
    return out;
  }
};

TEST(HintTextTest, NamesWhatEachKeyWouldDo) {
  struct Case {
    uint8_t correct, save;
    std::string hint;
  };
  // All four combinations of the two switches. Each key names the opposite of its switch's current
  // state.
  const Case cases[] = {
      {1, 0, "F1 - Turn off auto correction. F2 - Turn on auto save."},
      {0, 0, "F1 - Turn on auto correction. F2 - Turn on auto save."},
      {1, 1, "F1 - Turn off auto correction. F2 - Turn off auto save."},
      {0, 1, "F1 - Turn on auto correction. F2 - Turn off auto save."},
  };
  for (const Case& c : cases) {
    SharedState state;
    state.auto_correct_on = c.correct;
    state.auto_save_on = c.save;
    EXPECT_EQ(HintText(state), c.hint);
  }
}

TEST(BuildPopupRowsTest, BlankTopHintBottomCursorHome) {
  SharedState state;
  PopupScreen screen;
  BuildPopupRows(screen, state, 80);
  std::string hint = HintText(state).str();
  for (int c = 0; c < 80; ++c) {
    EXPECT_EQ(screen.top[c], 0x0720);
    uint16_t expected = c < static_cast<int>(hint.size()) ? 0x0700 | hint[c] : 0x0720;
    EXPECT_EQ(screen.bottom[c], expected) << c;
  }
  // Cells past the 80 columns asked for keep the zero they were built with.
  EXPECT_EQ(screen.top[80], 0);  // only the screen's columns are used
  EXPECT_EQ(screen.cursor_position, 0);
  EXPECT_EQ(screen.cursor_shape, 0x0607);
}

TEST_F(WordPopupTest, InsertReplacesTheWordWritesTheFileAndRestoresTheScreen) {
  ASSERT_EQ(words.Insert(NewWordItem("hello")), AddResult::kAdded);
  std::vector<uint16_t> before = Screen(80 * 25);
  // The first key, A200h, echoes nothing and adds nothing: the console shows only the prompt and
  // "Hello".
  keys = {0xA200};
  Type("Hello");
  keys.push_back(kEnter);

  // The screen while the popup is open, seen from the first key read.
  bool checked = false;
  // Replaces the fixture's key handler so it can look once, at the first key read. At that point
  // the top-left cell is blank 0720h, and row 24, column 0 (offset 24 * 160 on 80 columns) holds
  // the hint's 'F' in attribute 07h.
  pc.Register({0xF000, 0x16}, [&, this](CpuFrame& r) {
    if (!checked) {
      checked = true;
      EXPECT_EQ(Screen(1)[0], 0x0720);
      EXPECT_EQ(pc.Read16(bios::kTextSegment, 24 * 160), 0x0700 | 'F');
      EXPECT_EQ(cursor_position, 0x0000);
      EXPECT_EQ(cursor_shape, 0x0607);
      EXPECT_EQ(console.out, " Insert word: ");
    }
    r.ax = keys.front();
    keys.pop_front();
  });
  Run(PopupKind::kInsert);
  EXPECT_TRUE(checked);
  // The stored "hello" is replaced by the typed spelling, not kept beside it.
  EXPECT_EQ(Words(5), std::vector<std::string>{"Hello"});
  EXPECT_EQ(files.Contents("words"), "Hello\r\n");
  EXPECT_EQ(Screen(80 * 25), before);
  EXPECT_EQ(cursor_position, 0x0A05);
  EXPECT_EQ(cursor_shape, 0x0D0E);
  EXPECT_EQ(console.out, " Insert word: Hello");
  // Seven keys are read, A200h, five letters and Enter, so there are seven flushes.
  EXPECT_EQ(flushes, 7);  // after every key
  // Mouse function 2 hides the pointer when the popup opens, and function 1 shows it again when it
  // closes.
  EXPECT_EQ(mouse, (std::vector<uint16_t>{0x0002, 0x0001}));
  EXPECT_EQ(words.longest_length(), 5);
}

TEST_F(WordPopupTest, DeletingAMissingWordWritesNothing) {
  ASSERT_EQ(words.Insert(NewWordItem("Hello")), AddResult::kAdded);
  Type("world");
  keys.push_back(kEnter);
  Run(PopupKind::kDelete);
  // No file is created, so the dictionary is not saved when nothing in it changed.
  EXPECT_EQ(files.creates, 0);
  EXPECT_EQ(Words(5), std::vector<std::string>{"Hello"});
  EXPECT_EQ(console.out, " Delete word: world");
}

TEST_F(WordPopupTest, DeletingAStoredWordInAnyCase) {
  ASSERT_EQ(words.Insert(NewWordItem("Hello")), AddResult::kAdded);
  ASSERT_EQ(words.Insert(NewWordItem("Foo")), AddResult::kAdded);
  // The upper-case word still finds "Hello". After the delete, the longest length falls from 5 to
  // 3.
  Type("HELLO");
  keys.push_back(kEnter);
  Run(PopupKind::kDelete);
  EXPECT_TRUE(Words(5).empty());
  EXPECT_EQ(files.Contents("words"), "Foo\r\n");
  EXPECT_EQ(words.longest_length(), 3);
}

// Enter with a single letter keeps the popup open, and the next letter extends the word to "xy".
TEST_F(WordPopupTest, EnterAfterOneLetterStaysOpen) {
  Type("x");
  keys.push_back(kEnter);
  Type("y");
  keys.push_back(kEnter);
  Run(PopupKind::kInsert);
  EXPECT_EQ(Words(2), std::vector<std::string>{"xy"});
}

// F1 and F2 apply the word the way Enter does before switching their setting. One letter is not
// stored, and F1 in the delete popup removes "abc".
TEST_F(WordPopupTest, F1AndF2ToggleAndClose) {
  Type("abc");
  keys.push_back(kF1);
  Run(PopupKind::kInsert);
  EXPECT_FALSE(state.auto_correct_on);
  EXPECT_EQ(Words(3), std::vector<std::string>{"abc"});  // as on Enter

  Type("q");
  keys.push_back(kF2Key);
  Run(PopupKind::kInsert);
  EXPECT_TRUE(state.auto_save_on);
  EXPECT_EQ(words.TotalWords(), 1);  // one letter is no word

  Type("abc");
  keys.push_back(kF1);
  Run(PopupKind::kDelete);
  EXPECT_TRUE(state.auto_correct_on);
  EXPECT_EQ(words.TotalWords(), 0);
}

TEST_F(WordPopupTest, EscDropsTheWord) {
  Type("abc");
  keys.push_back(kEsc);
  Run(PopupKind::kInsert);
  EXPECT_EQ(words.TotalWords(), 0);
  EXPECT_EQ(files.creates, 0);
}

TEST_F(WordPopupTest, BackspaceAndKeysThatAreNoLetters) {
  Type("ab");
  keys.push_back(kBackspace);
  keys.push_back(0x0231);  // '1'
  keys.push_back(0x0C5F);  // '_'
  keys.push_back(0x00A0);  // Cyrillic a in code page 866
  keys.push_back(0xA200);
  Type("c");
  keys.push_back(kBackspace);
  keys.push_back(kBackspace);
  keys.push_back(kBackspace);  // on an empty word: nothing
  Type("de");
  keys.push_back(kEnter);
  Run(PopupKind::kInsert);
  // Each Backspace echoes "\b \b". The keys '1', '_', A0h and A200h echo nothing, and the third
  // Backspace, on an empty word, echoes nothing.
  EXPECT_EQ(console.out, " Insert word: ab\b \bc\b \b\b \bde");
  EXPECT_EQ(Words(2), std::vector<std::string>{"de"});
}

TEST_F(WordPopupTest, SixtyFiveLettersRingTheBell) {
  // The 65th 'k' rings the bell and is dropped. The '1' after it rings it too, while a '1' typed
  // below the limit echoes nothing.
  Type(std::string(64, 'k'));
  Type("k");
  keys.push_back(0x0231);
  keys.push_back(kEnter);
  Run(PopupKind::kInsert);
  EXPECT_EQ(console.out, " Insert word: " + std::string(64, 'k') + "\a\a");
  EXPECT_EQ(Words(64).size(), 1u);
}

TEST_F(WordPopupTest, AWideScreenIsSavedAndRestoredWhole) {
  SetScreen(132, 43);
  std::vector<uint16_t> before = Screen(132 * 43);
  Type("ab");
  keys.push_back(kEsc);
  // While the popup is open, the last column of the top row and of row 42 are blank, so all 132
  // columns are taken over.
  pc.Register({0xF000, 0x16}, [this](CpuFrame& r) {
    EXPECT_EQ(pc.Read16(bios::kTextSegment, 131 * 2), 0x0720);
    EXPECT_EQ(pc.Read16(bios::kTextSegment, (42 * 132 + 131) * 2), 0x0720);
    r.ax = keys.front();
    keys.pop_front();
  });
  Run(PopupKind::kInsert);
  EXPECT_EQ(Screen(132 * 43), before);
}

TEST_F(WordPopupTest, AOneRowScreenGetsItsRowBack) {
  // On one row, the top and bottom rows are the same row, and its first contents still come back.
  SetScreen(80, 1);
  std::vector<uint16_t> before = Screen(80);
  Type("ab");
  keys.push_back(kEsc);
  Run(PopupKind::kInsert);
  EXPECT_EQ(Screen(80), before);
}

TEST_F(WordPopupTest, AFullListRingsTheBellAndKeepsTheDictionary) {
  // Each i becomes five letters in base 26 with 'a' as zero: i = 27 gives "aaabb". So the 5-letter
  // list is filled with distinct words and "zzzzz" finds no room.
  for (int i = 0; i < kListLimit; ++i) {
    std::string w(5, 'a');
    for (int j = 4, n = i; j >= 0; --j, n /= 26)
      w[j] = static_cast<char>('a' + n % 26);
    ASSERT_EQ(words.Insert(NewWordItem(w)), AddResult::kAdded);
  }
  Type("zzzzz");
  keys.push_back(kEnter);
  Run(PopupKind::kInsert);
  EXPECT_EQ(words[5].count, kListLimit);
  EXPECT_EQ(files.creates, 0);
  EXPECT_EQ(console.out.back(), '\a');
}

TEST_F(WordPopupTest, AFileThatCannotBeWrittenRingsTheBellButKeepsTheWord) {
  // A directory where the file should be makes the write fail. The word stays in memory, and the
  // bell rings.
  files.PutDirectory("words");
  Type("abc");
  keys.push_back(kEnter);
  Run(PopupKind::kInsert);
  EXPECT_EQ(Words(3), std::vector<std::string>{"abc"});
  EXPECT_EQ(console.out.back(), '\a');
}

// A second session added a word to WORDS while this one ran: this session's change is made to
// the file's words, and both are kept, in the file and in memory.
TEST_F(WordPopupTest, AnotherWritersWordsAreKept) {
  files.Put("words", "alpha\r\n");
  LoadWordsResult loaded = LoadWords(files, "words", words, console);
  // The stamp of the first read is kept, so the later Put counts as a change on disk by another
  // writer.
  words_file.stamp = loaded.stamp;
  files.Put("words", "alpha\r\nOther\r\n");  // the other session's save

  Type("Mine");
  keys.push_back(kEnter);
  Run(PopupKind::kInsert);
  EXPECT_EQ(files.Contents("words"), "alpha\r\nOther\r\nMine\r\n");
  // Memory follows the file: "Other", which this session never typed, is now in the 5-letter list.
  EXPECT_EQ(Words(5), (std::vector<std::string>{"alpha", "Other"}));

  files.Put("words", "alpha\r\nOther\r\nMine\r\nThird\r\n");
  Type("alpha");
  keys.push_back(kEnter);
  Run(PopupKind::kDelete);
  // The delete is made to the file as it now stands, so "Third", written on disk meanwhile,
  // survives it.
  EXPECT_EQ(files.Contents("words"), "Other\r\nThird\r\nMine\r\n");
  EXPECT_EQ(words.TotalWords(), 3);
}

// WORDS found is the installed default: the first change writes the user's own word file (its
// folder made first) with the default's words and the change, under that file's lock, and the
// default stays as it was; later changes go to the user's own file.
TEST_F(WordPopupTest, ChangesOfTheInstalledDefaultGoToThePersonalWords) {
  const std::string installed = "\\usr\\bin\\..\\lib\\casewright\\words";
  const std::string personal = "\\home\\u\\.config\\casewright\\words";
  // The installed default is read-only and must stay as it is.
  files.Put(installed, "alpha\r\n", kAttrReadOnly);
  words_file = WordFile{installed, LoadWords(files, installed, words, console).stamp, personal};

  Type("Mine");
  keys.push_back(kEnter);
  Run(PopupKind::kInsert);
  EXPECT_EQ(files.Contents(installed), "alpha\r\n");
  EXPECT_EQ(files.Contents(personal), "alpha\r\nMine\r\n");
  // The personal file is the one created while its lock is held.
  EXPECT_EQ(files.created_under_lock, std::set<std::string>{personal});
  EXPECT_EQ(files.GetAttributes("\\home\\u\\.config\\casewright"), kAttrDirectory);
  EXPECT_EQ(words_file.path, personal);
  // After the switch, the personal path is empty and the stamp is the personal file's, so the next
  // change goes there directly.
  EXPECT_EQ(words_file.personal_path, "");
  EXPECT_EQ(words_file.stamp, files.Stamp(personal));
  EXPECT_EQ(console.out, " Insert word: Mine");  // no bell

  Type("alpha");
  keys.push_back(kEnter);
  Run(PopupKind::kDelete);
  EXPECT_EQ(files.Contents(installed), "alpha\r\n");
  EXPECT_EQ(files.Contents(personal), "Mine\r\n");
}

// Another program (a second session, the language server) made the user's own words after this
// session read the default: the change is made to that file's words.
TEST_F(WordPopupTest, PersonalWordsMadeMeanwhileAreTheOnesChanged) {
  const std::string installed = "\\usr\\lib\\casewright\\words";
  const std::string personal = "\\home\\u\\.config\\casewright\\words";
  files.Put(installed, "alpha\r\n");
  words_file = WordFile{installed, LoadWords(files, installed, words, console).stamp, personal};
  files.PutDirectory("\\home\\u\\.config\\casewright");
  files.Put(personal, "alpha\r\nOther\r\n");

  // While another holds its lock, nothing changes.
  files.locked_elsewhere.insert(personal);
  Type("Mine");
  keys.push_back(kEnter);
  Run(PopupKind::kInsert);
  EXPECT_EQ(console.out.back(), '\a');
  EXPECT_EQ(files.creates, 0);
  // "Mine" did not reach memory either.
  EXPECT_EQ(Words(4), std::vector<std::string>{});

  files.locked_elsewhere.clear();
  Type("Mine");
  keys.push_back(kEnter);
  Run(PopupKind::kInsert);
  EXPECT_EQ(files.Contents(personal), "alpha\r\nOther\r\nMine\r\n");
  EXPECT_EQ(files.Contents(installed), "alpha\r\n");
  EXPECT_EQ(Words(5), (std::vector<std::string>{"alpha", "Other"}));
}

// The change is read, made and written under the lock on WORDS, which is let go afterwards.
TEST_F(WordPopupTest, AChangeIsWrittenUnderTheLock) {
  files.Put("words", "alpha\r\n");
  words_file.stamp = LoadWords(files, "words", words, console).stamp;
  for (PopupKind kind : {PopupKind::kInsert, PopupKind::kDelete}) {
    files.created_under_lock.clear();
    Type("Mine");
    keys.push_back(kEnter);
    Run(kind);
    EXPECT_EQ(files.created_under_lock, std::set<std::string>{"words"});
    // Every lock taken for the change has been let go when the popup returns.
    EXPECT_TRUE(files.locked.empty());
  }
}

// Another writer holds the lock for longer than the popup waits: the bell, and neither the
// dictionary nor WORDS changes, even where WORDS changed on disk meanwhile.
TEST_F(WordPopupTest, ALockHeldElsewhereRefusesTheChangeWithTheBell) {
  files.Put("words", "alpha\r\nHello\r\n");
  words_file.stamp = LoadWords(files, "words", words, console).stamp;
  // The file changed on disk, but the change cannot be read without the lock, so memory keeps its
  // two words.
  files.Put("words", "alpha\r\nHello\r\nOther\r\n");  // the holder's save, not read yet
  files.locked_elsewhere.insert("words");
  for (PopupKind kind : {PopupKind::kInsert, PopupKind::kDelete}) {
    console.out.clear();
    Type("HELLO");
    keys.push_back(kEnter);
    Run(kind);
    EXPECT_EQ(console.out.back(), '\a');
    EXPECT_EQ(Words(5), (std::vector<std::string>{"alpha", "Hello"}));
    EXPECT_EQ(files.Contents("words"), "alpha\r\nHello\r\nOther\r\n");
    EXPECT_EQ(files.creates, 0);
  }
  // Once it is let go, the next change takes the holder's words in.
  files.locked_elsewhere.clear();
  Type("Mine");
  keys.push_back(kEnter);
  Run(PopupKind::kInsert);
  EXPECT_EQ(files.Contents("words"), "alpha\r\nHello\r\nOther\r\nMine\r\n");
}

TEST_F(WordPopupTest, AChangedWordsThatCannotBeReadRefusesTheChange) {
  files.Put("words", "alpha\r\n");
  LoadWordsResult loaded = LoadWords(files, "words", words, console);
  words_file.stamp = loaded.stamp;
  files.Put("words", "alpha\r\nOther\r\n");
  // The file's stamp has changed, but its new contents cannot be read. The change is refused, and
  // memory keeps "alpha" alone.
  files.files["words"].unreadable = true;
  Type("Mine");
  keys.push_back(kEnter);
  Run(PopupKind::kInsert);
  EXPECT_EQ(files.Contents("words"), "alpha\r\nOther\r\n");
  EXPECT_EQ(words.TotalWords(), 1);
  EXPECT_EQ(console.out.back(), '\a');
}

// On 40 columns the prompt and 64 letters would run into row 1: row 0 shows what fits before
// its last cell, the rest is typed unseen, and Backspace over unseen letters writes nothing.
TEST_F(WordPopupTest, ANarrowScreenShowsTheLettersThatFitOnRowZero) {
  SetScreen(40, 25);
  const std::string letters = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijkl";
  ASSERT_EQ(letters.size(), 64u);
  Type(letters);
  for (int i = 0; i < 40; ++i)
    keys.push_back(kBackspace);
  keys.push_back(kEnter);
  Run(PopupKind::kInsert);
  const std::string prompt = " Insert word: ";
  // 40 - 1 - 14 = 25 letters fit, which leaves 39 letters unseen. Of the 40 Backspaces, 39 erase
  // unseen letters and echo nothing, and the last erases the 25th letter with one "\b \b". That
  // leaves the first 24 letters.
  const std::size_t shown = 40 - 1 - prompt.size();
  std::string expected = prompt + letters.substr(0, shown);
  for (std::size_t i = 0; i < 40 - (letters.size() - shown); ++i)
    expected += "\b \b";
  EXPECT_EQ(console.out, expected);
  EXPECT_EQ(Words(24), std::vector<std::string>{letters.substr(0, 24)});
}

// The popup's PC and console without counted allocations: on the real machine these calls
// allocate nothing, so only kase's own allocations are made to fail.
class ShieldedPc : public PcServices {
 public:
  explicit ShieldedPc(FakePc& pc) : pc_(pc) {}
  void Interrupt(uint8_t number, CpuFrame& regs) override {
    // The shield keeps the fake PC's own allocations out of the count, so an allocation number
    // always belongs to kase's code.
    AllocationShield shield;
    pc_.Interrupt(number, regs);
  }
  void CallHandler(FarAddress handler, CpuFrame& regs) override {
    AllocationShield shield;
    pc_.CallHandler(handler, regs);
  }
  FarAddress GetVector(uint8_t number) override { return pc_.GetVector(number); }
  void SetVector(uint8_t number, FarAddress handler) override {
    AllocationShield shield;
    pc_.SetVector(number, handler);
  }
  // Memory access goes straight to the fake PC, unshielded.
  PcMemory& memory() override { return pc_.memory(); }

 private:
  FakePc& pc_;
};

// Appends the echo under a shield, so the console's string growth takes no allocation number.
class ShieldedConsole : public Console {
 public:
  void Write(std::string_view bytes) override {
    AllocationShield shield;
    out.append(bytes);
  }
  std::string out;
};

// Each allocation the popup's change makes, from the Enter key on, fails in turn: the bell
// rings, and the dictionary and WORDS stay exactly as they were.
TEST_F(WordPopupTest, RunningOutOfMemoryAnywhereInAChangeKeepsDictionaryAndFile) {
  struct Case {
    const char* name;
    PopupKind kind;
    std::string word;
    std::vector<std::string> words_after;  // of the word's length, when nothing failed
  };
  const Case cases[] = {
      {"replace a spelling", PopupKind::kInsert, "HeLLo", {"HeLLo", "World"}},
      {"insert a new word", PopupKind::kInsert, "Abcde", {"Abcde", "hello", "World"}},
      {"delete a word", PopupKind::kDelete, "HELLO", {"World"}},
  };
  // Two 5-letter words and one 2-letter word. Each case either replaces a spelling, adds a third
  // 5-letter word or removes one.
  const std::string file = "hello\r\nWorld\r\nab\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    long failures = 0;
    // n is the allocation to fail. The loop ends at the first run in which no allocation failed,
    // that is, once n is past the change's last allocation.
    for (long n = 1;; ++n) {
      ASSERT_LT(n, 1000) << "the change never ran to its end";
      // The file and the dictionary are loaded afresh for each n, so every run starts from the
      // same words and stamp.
      files.Put("words", file);
      LoadWordsResult loaded = LoadWords(files, "words", words, console);
      ASSERT_EQ(loaded.exit_code, 0);
      words_file.stamp = loaded.stamp;
      const std::vector<std::string> before = Words(5);

      ShieldedPc shielded_pc(pc);
      ShieldedConsole shielded_console;
      PopupContext shielded{shielded_pc, shielded_console, state, words, files, words_file};
      state.popup_kind = c.kind;
      Type(c.word);
      keys.push_back(kEnter);
      pc.Register({0xF000, 0x16}, [&](CpuFrame& r) {
        r.ax = keys.front();
        keys.pop_front();
        // Arming at the Enter key leaves the allocations made while typing uncounted. From the
        // Enter key on, the nth allocation fails.
        if (r.ax == kEnter) FailAllocationNumber(n);
      });
      RunWordPopup(shielded);
      const bool failed = AllocationFailed();
      // Disarms before the checks, so the test's own allocations cannot fail.
      FailAllocationNumber(0);
      ASSERT_TRUE(keys.empty());

      if (!failed) {
        EXPECT_EQ(Words(5), c.words_after);
        EXPECT_NE(files.Contents("words"), file);
        break;
      }
      ++failures;
      EXPECT_EQ(Words(5), before) << "allocation " << n;
      EXPECT_EQ(files.Contents("words"), file) << "allocation " << n;
      ASSERT_FALSE(shielded_console.out.empty());
      EXPECT_EQ(shielded_console.out.back(), '\a') << "allocation " << n;
    }
    EXPECT_GT(failures, 0) << "a change that allocates nothing cannot run out of memory";
  }
}

}  // namespace
}  // namespace kase
