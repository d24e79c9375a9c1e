// The word popup end to end: the IDE checks for a key, finds Alt+Ins or Alt+Del waiting, and
// the popup takes the keys queued after it; the screen, the cursor, the word file and kase's
// output are checked afterwards.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/scenario.h"

namespace scenario {
namespace {

// Fills the rows the popup takes over (row 0 and `last_row` of a screen `columns` wide), the
// rows between and two rows' worth of memory below the screen with patterns that differ from
// cell to cell, puts the cursor at row 10, column 5 with shape 0D0Eh, and keeps copies of all
// of it.
std::string PrepareScreen(int columns, int last_row) {
  const int row_bytes = columns * 2;
  const int bottom = row_bytes * last_row;
  const int below = bottom + row_bytes;
  char lines[1024];
  std::snprintf(lines, sizeof lines,
                "fill B800:0000 %d 41 1E 42\n"
                "fill B800:%04X %d 30 71 31 17\n"
                "fill B800:%04X %d 43 2F 44\n"
                "fill B800:%04X %d 55 66 77\n"
                "int 10 ah=02 bh=00 dx=0A05\n"
                "int 10 ah=01 cx=0D0E\n"
                "save top B800:0000 %d\n"
                "save middle B800:%04X %d\n"
                "save bottom B800:%04X %d\n"
                "save below B800:%04X %d\n",
                row_bytes, row_bytes, bottom - row_bytes, bottom, row_bytes, below, 2 * row_bytes,
                row_bytes, row_bytes, bottom - row_bytes, bottom, row_bytes, below, 2 * row_bytes);
  return lines;
}

// The popup's check answers no key waiting with the popup key's code; the screen and the
// cursor are back as they were.
std::string CheckOpensPopup(const std::string& popup_key, const std::string& function = "11") {
  return "int 16 ah=" + function + "\nexpect ax=" + popup_key +
         " zf=1\n"
         "expect-saved top\n"
         "expect-saved middle\n"
         "expect-saved bottom\n"
         "expect-saved below\n"
         "int 10 ah=03 bh=00\n"
         "expect dx=0A05 cx=0D0E\n";
}

struct PopupCase {
  const char* name;
  std::string words_before;
  std::string keys;                        // after the popup key
  const char* popup_key;                   // A200 or A300
  std::optional<std::string> words_after;  // nullopt: the file is not written
  std::string shown;                       // what the popup writes to standard output
  int count_before;
  int count_after;
};

// Names the case in test listings.
void PrintTo(const PopupCase& c, std::ostream* os) {
  *os << c.name;
}

class PopupTest : public ::testing::TestWithParam<PopupCase> {};

TEST_P(PopupTest, AppliesTheWordAndRestoresTheScreen) {
  const PopupCase& c = GetParam();
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("words", c.words_before);
  struct stat before;
  ASSERT_EQ(stat(box.Path("words").c_str(), &before), 0);

  ScriptRun run = RunScript(box, PrepareScreen(80, 24) + "keys " + c.popup_key + " " + c.keys +
                                     "\n" + CheckOpensPopup(c.popup_key));
  EXPECT_EQ(run.results, "done\n");
  EXPECT_EQ(run.kase.out, kBanner + Lines({"Words: " + std::to_string(c.count_before)}) + c.shown +
                              Lines({"Words: " + std::to_string(c.count_after)}));
  struct stat after;
  ASSERT_EQ(stat(box.Path("words").c_str(), &after), 0);
  if (!c.words_after) {
    EXPECT_EQ(box.ReadFile("words"), c.words_before);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the word file was replaced";
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "the word file was written";
  } else {
    EXPECT_EQ(box.ReadFile("words"), c.words_after);
  }
}

const std::string k64(64, 'a');

INSTANTIATE_TEST_SUITE_P(
    Words, PopupTest,
    ::testing::Values(
        PopupCase{"InsertReplacesTheWordInAnotherCase", "hello\r\nworld\r\nab\r\n",
                  Keys("Hello") + " 1C0D", "A200", "Hello\r\nworld\r\nab\r\n",
                  " Insert word: Hello", 3, 3},
        PopupCase{"InsertNewWordsLongestFirst", "ab\r\nZebra\r\n", Keys("AND") + " 1C0D", "A200",
                  "Zebra\r\nAND\r\nab\r\n", " Insert word: AND", 2, 3},
        PopupCase{"DeleteOfAMissingWordWritesNothing", "hello\r\nx_pos\r\n", Keys("xy") + " 1C0D",
                  "A300", std::nullopt, " Delete word: xy", 1, 1},
        PopupCase{"DeleteIgnoresCase", "hello\r\nworld\r\nx_pos\r\n", Keys("HELLO") + " 1C0D",
                  "A300", "world\r\n", " Delete word: HELLO", 2, 1},
        PopupCase{"EnterAfterOneLetterStaysOpen", "", Keys("a") + " 1C0D" + Keys("b") + " 1C0D",
                  "A200", "ab\r\n", " Insert word: ab", 0, 1},
        PopupCase{"BackspaceDropsTheLastLetter", "", Keys("x") + " 0E08" + Keys("ab") + " 1C0D",
                  "A200", "ab\r\n", " Insert word: x\b \bab", 0, 1},
        PopupCase{"BackspaceOnAnEmptyWordDoesNothing", "", " 0E08" + Keys("ab") + " 1C0D", "A200",
                  "ab\r\n", " Insert word: ab", 0, 1},
        PopupCase{"EscapeChangesNothing", "hello\r\n", Keys("ab") + " 011B", "A200", std::nullopt,
                  " Insert word: ab", 1, 1},
        PopupCase{"OnlyAsciiLettersAreTaken", "", " 0231 0C2D 3920 35A0" + Keys("ab") + " 1C0D",
                  "A200", "ab\r\n", " Insert word: ab", 0, 1},
        PopupCase{"F1ClosesAndAppliesTheWord", "", Keys("abc") + " 3B00", "A200", "abc\r\n",
                  " Insert word: abc", 0, 1},
        PopupCase{"F2ClosesWithOneLetterAndLeavesTheDictionary", "hello\r\n", Keys("a") + " 3C00",
                  "A200", std::nullopt, " Insert word: a", 1, 1},
        PopupCase{"SixtyFifthLetterRingsTheBell", "", Keys(k64) + Keys("b") + " 0231 1C0D", "A200",
                  k64 + "\r\n", " Insert word: " + k64 + "\a\a", 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The editor's frame of the recasing scenarios, watching 6000:0314 with MarkValue 10.
constexpr const char* kEditorWatching =
    "regs ss=5000 bp=0200 sp=01C0 cs=2000 ip=0100\n"
    "pokew 5000:01DC 0001\n"
    "pokew 5000:01DA 0100\n"
    "pokew 5000:0206 0300 6000\n"
    "poke 5000:0100 04 04 04 04 04 04 04\n"
    "int 66\n"
    "int 68 ax=000A\n";

// "writeln" recased (or not) with the watched value `w`.
std::string Recase(const char* w, const char* expected) {
  return std::string("pokew 6000:0314 ") + w +
         "\n"
         "text 7000:0000 \"writeln\"\n"
         "int 65 es=7000 si=0000 cx=0007\n"
         "expect-text 7000:0000 \"" +
         expected + "\"\n";
}

// A read hands Alt+Ins to the IDE like any key (class 0, no popup); a basic check, handed on
// as an extended one, finds it and opens the popup. The popup's keys are read through the
// hook, so its closing Enter is the last key read (class 3: W = M + 1 passes).
TEST(PopupScenario, CheckOpensThePopupAndReadDoesNot) {
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("words", "WriteLn\r\n");
  const std::string script = std::string(kEditorWatching) +
                             "keys A200\n"
                             "int 16 ah=10\n"
                             "expect ax=A200\n" +
                             Recase("000A", "writeln") + "keys A200" + Keys("ab") + " 1C0D\n" +
                             PrepareScreen(80, 24) + CheckOpensPopup("A200", "01") +
                             Recase("000B", "WriteLn");
  ScriptRun run = RunScript(box, script);
  EXPECT_EQ(run.results, "done\n");
  EXPECT_EQ(run.kase.out, kBanner + Lines({"Words: 1"}) + " Insert word: ab" + Lines({"Words: 2"}));
  EXPECT_EQ(box.ReadFile("words"), "WriteLn\r\nab\r\n");
}

// F1 turns auto-correction off and on again, closing the popup each time.
TEST(PopupScenario, F1TogglesAutoCorrection) {
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("words", "WriteLn\r\n");
  const std::string popup_f1 = "keys A200 3B00\nint 16 ah=11\nexpect ax=A200 zf=1\n";
  const std::string read_a = "keys 1E61\nint 16 ah=10\n";
  const std::string script = std::string(kEditorWatching) + read_a + Recase("000A", "WriteLn") +
                             popup_f1 + read_a + Recase("000A", "writeln") + popup_f1 + read_a +
                             Recase("000A", "WriteLn");
  ScriptRun run = RunScript(box, script);
  EXPECT_EQ(run.results, "done\n");
  EXPECT_EQ(run.kase.out,
            kBanner + Lines({"Words: 1"}) + " Insert word:  Insert word: " + Lines({"Words: 1"}));
}

struct ScreenCase {
  const char* name;
  const char* set_mode;  // the registers of the mode request
  int columns;
  int last_row;
};

// Names the case in test listings.
void PrintTo(const ScreenCase& c, std::ostream* os) {
  *os << c.name;
}

class PopupScreenSizeTest : public ::testing::TestWithParam<ScreenCase> {};

// The popup takes row 0 and the last row of whatever text mode is set, and puts both back
// whole, 132 columns included; on 40 columns the hint is cut and nothing else is touched.
TEST_P(PopupScreenSizeTest, RowsAreRestoredWhole) {
  const ScreenCase& c = GetParam();
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("words", "");
  char mode[128];
  std::snprintf(mode, sizeof mode,
                "int 10 %s\nexpect-word 0040:004A %04X\nexpect-mem 0040:0084 %02X\n", c.set_mode,
                c.columns, c.last_row);
  const std::string script = mode + PrepareScreen(c.columns, c.last_row) + "keys A200" +
                             Keys("Wide") + " 1C0D\n" + CheckOpensPopup("A200");
  ScriptRun run = RunScript(box, script);
  EXPECT_EQ(run.results, "done\n");
  EXPECT_EQ(box.ReadFile("words"), "Wide\r\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, PopupScreenSizeTest,
                         ::testing::Values(ScreenCase{"Bios40", "ax=0081", 40, 24},
                                           ScreenCase{"Vesa109", "ax=4F02 bx=8109", 132, 24},
                                           ScreenCase{"Vesa10A", "ax=4F02 bx=810A", 132, 42},
                                           ScreenCase{"Vesa10C", "ax=4F02 bx=810C", 132, 59},
                                           ScreenCase{"Vesa108", "ax=4F02 bx=8108", 80, 59}),
                         [](const auto& info) { return std::string(info.param.name); });

// On 40 columns the prompt and 64 letters would run on into row 1: the popup keeps to row 0,
// and row 1 is as it was; the whole word is taken.
TEST(PopupScenario, SixtyFourLettersOnFortyColumnsLeaveRowOneAlone) {
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("words", "");
  const std::string letters(64, 'q');
  const std::string script = "int 10 ax=0081\n" + PrepareScreen(40, 24) +
                             "save row1 B800:0050 80\n"
                             "keys A200" +
                             Keys(letters) + " 1C0D\n" + CheckOpensPopup("A200") +
                             "expect-saved row1\n";
  ScriptRun run = RunScript(box, script);
  EXPECT_EQ(run.results, "done\n");
  EXPECT_EQ(box.ReadFile("words"), letters + "\r\n");
  EXPECT_EQ(run.kase.out, kBanner + Lines({"Words: 0"}) + " Insert word: " + std::string(25, 'q') +
                              Lines({"Words: 1"}));
}

// Keys typed ahead into the BIOS buffer are discarded after each key the popup reads: of
// Alt+Ins, a and s waiting, the read drops Alt+Ins, takes a and the flush takes s.
TEST(PopupScenario, KeysWaitingInTheBufferAreDiscardedAfterEachKey) {
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("words", "");
  const std::string script =
      "int 16 ah=05 cx=A200\n"
      "int 16 ah=05 cx=1E61\n"
      "int 16 ah=05 cx=1F73\n"
      "keys" +
      Keys("bc") + " 1C0D\n" + "int 16 ah=11\nexpect ax=A200 zf=1\n";
  ScriptRun run = RunScript(box, script);
  EXPECT_EQ(run.results, "done\n");
  EXPECT_EQ(box.ReadFile("words"), "abc\r\n");
}

// With standard input at its end, the popup's read hangs up: it gets Esc and closes without
// touching the dictionary, and the IDE gets SIGHUP.
TEST(PopupScenario, EndedInputClosesThePopup) {
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("words", "Begin\r\n");
  const std::string script = "catch-hup\nkeys A200" + Keys("ab") +
                             "\n"
                             "int 16 ah=11\n"
                             "expect ax=A200 zf=1\n"
                             "expect-hup 1\n";
  ScriptRun run = RunScript(box, script, {}, Input::kNull);
  EXPECT_EQ(run.results, "done\n");
  EXPECT_EQ(run.kase.out, kBanner + Lines({"Words: 1"}) + " Insert word: ab" + Lines({"Words: 1"}));
  EXPECT_EQ(box.ReadFile("words"), "Begin\r\n");
}

// `count` different four-letter words, aaaa, aaab, ..., one a line.
std::string FourLetterWords(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    std::string word(4, 'a');
    for (int k = 3, n = i; k >= 0; --k, n /= 26)
      word[k] = static_cast<char>('a' + n % 26);
    out += word + "\r\n";
  }
  return out;
}

// A list that holds 16380 words takes no new word: the popup refuses it with the bell and the
// file is not written. A word that replaces one in another case still goes in.
TEST(PopupScenario, FullListRefusesANewWordButTakesAReplacement) {
  Sandbox box;
  box.UseScriptGuest();
  const std::string full = FourLetterWords(16380);
  box.WriteFile("words", full);
  ScriptRun refused = RunScript(box, "keys A200" + Keys("zzzz") + " 1C0D\nint 16 ah=11\n");
  EXPECT_EQ(refused.results, "done\n");
  EXPECT_EQ(refused.kase.out,
            kBanner + Lines({"Words: 16380"}) + " Insert word: zzzz\a" + Lines({"Words: 16380"}));
  EXPECT_EQ(refused.kase.exit_code, 0);
  EXPECT_EQ(box.ReadFile("words"), full);

  ScriptRun replaced = RunScript(box, "keys A200" + Keys("AAAB") + " 1C0D\nint 16 ah=11\n");
  EXPECT_EQ(replaced.results, "done\n");
  EXPECT_EQ(replaced.kase.out,
            kBanner + Lines({"Words: 16380"}) + " Insert word: AAAB" + Lines({"Words: 16380"}));
  EXPECT_EQ(box.ReadFile("words"), "aaaa\r\nAAAB" + full.substr(10));
}

struct SaveCase {
  const char* name;
  bool words_in_own_directory;  // else in the current directory
  bool directory_named_words;   // in the current directory, so the fallback cannot create
};

// Names the case in test listings.
void PrintTo(const SaveCase& c, std::ostream* os) {
  *os << c.name;
}

class WordFileSaveTest : public ::testing::TestWithParam<SaveCase> {};

// A read-only word file cannot be created over; the fallback writes "words" in the current
// directory, clearing the read-only mark of a file there; where even that fails, the bell.
TEST_P(WordFileSaveTest, ReadOnlyWordFileFallsBackToTheCurrentDirectory) {
  const SaveCase& c = GetParam();
  Sandbox box;
  box.UseScriptGuest();
  const std::string original = "Begin\r\n";
  const std::string where = c.words_in_own_directory ? "bin/words" : "words";
  box.WriteFile(where, original, 0444);
  if (c.directory_named_words) {
    ASSERT_EQ(mkdir(box.Path("words").c_str(), 0755), 0);
  }
  ScriptRun run = RunScript(box, "keys A200" + Keys("End") + " 1C0D\nint 16 ah=11\n");
  EXPECT_EQ(run.results, "done\n");
  const std::string bell = c.directory_named_words ? "\a" : "";
  EXPECT_EQ(run.kase.out,
            kBanner + Lines({"Words: 1"}) + " Insert word: End" + bell + Lines({"Words: 2"}));
  const std::string saved = "Begin\r\nEnd\r\n";
  struct stat st;
  ASSERT_EQ(stat(box.Path(where).c_str(), &st), 0);
  if (c.words_in_own_directory) {
    EXPECT_EQ(box.ReadFile("bin/words"), original);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    if (!c.directory_named_words) {
      EXPECT_EQ(box.ReadFile("words"), saved);
    }
  } else {
    EXPECT_EQ(box.ReadFile("words"), saved);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u) << "the owner did not get write permission back";
  }
}

INSTANTIATE_TEST_SUITE_P(Fallback, WordFileSaveTest,
                         ::testing::Values(SaveCase{"InCurrentDirectory", false, false},
                                           SaveCase{"InOwnDirectory", true, false},
                                           SaveCase{"NowhereToWrite", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace scenario
