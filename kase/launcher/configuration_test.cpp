/*
 * Tests the launcher's settings parsing in layers. ExtractNumber and MatchClassKey are checked by
 * tables, and ParseConfigLine by file lines and by prefixed arguments, compared with a fresh
 * KaseState. ReadConfiguration runs on a MemoryFileSystem and a RecordingConsole. It covers which
 * arguments reach the IDE command line, paths that look like settings, long paths, a file that
 * cannot be opened, the Ctrl-Z and lone-LF line ends, and the report lines.
 */
#include "kase/launcher/configuration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "casing/testing/memory_file_system.h"
#include "casing/testing/recording_console.h"

namespace kase {
namespace {

TEST(ExtractNumberTest, Table) {
  struct Case {
    std::string s;
    bool valid;
    int32_t value;
  };
  const Case cases[] = {
      {"AUTOSAVE", false, 0},
      {"AUTOSAVE 0", true, 0},
      {"AUTOSAVE 1 MINUTE", true, 1},
      {"AUTOSAVE 1M30", false, 0},
      {"IDLETIME -5", true, 5},
      {"VIDEOSUBST 0X109", false, 0},
      {"X=2147483647", true, 2147483647},
      {"X=2147483648", false, 0},
      {"X=99999999999999999999", false, 0},
      {"X 007 ", true, 7},
  };
  for (const Case& c : cases) {
    ExtractedNumber n = ExtractNumber(c.s);
    EXPECT_EQ(n.valid, c.valid) << c.s;
    if (c.valid) {
      EXPECT_EQ(n.value, c.value) << c.s;
    }
  }
}

TEST(MatchClassKeyTest, TheFirstModeLetterAfterTheKeyDecides) {
  struct Case {
    std::string s;
    bool matched;
    CaseMode mode;
  };
  const Case cases[] = {
      {"COMMENTS=LOWER", true, CaseMode::kLower},
      {"NUMBERS: UPPER", true, CaseMode::kUpper},
      {"IDENTIFIERS = DICTIONARY", true, CaseMode::kDictionary},
      {"STRINGS UNCHANGED", true, CaseMode::kUpper},
      {"COMMENTS=MIXED", true, CaseMode::kDictionary},
      {"SYMBOLS=123 N", true, CaseMode::kLeave},
      {"NUMBERS AS IS", false, CaseMode::kLeave},
      {"IDENTIFIERS", false, CaseMode::kLeave},
  };
  for (const Case& c : cases) {
    KaseState state;
    // Filled with the value 99, which no setting writes, so a match that should leave the slot
    // alone shows up.
    const auto untouched = static_cast<CaseMode>(99);
    state.class_modes.fill(untouched);
    // The key is the text before the first ' ', '=' or ':'.
    std::string key = c.s.substr(0, c.s.find_first_of(" =:"));
    EXPECT_EQ(MatchClassKey(c.s, key, 3, state), c.matched) << c.s;
    EXPECT_EQ(state.class_modes[3], c.matched ? c.mode : untouched) << c.s;
  }
  KaseState state;
  // A key that does not begin the text does not match.
  EXPECT_FALSE(MatchClassKey("NUMBERS U", "COMMENTS", 2, state));
}

// The settings one line or argument gives, against the initial ones.
struct Effect {
  bool recognised;
  KaseState state;
};

Effect Parse(std::string_view line, bool from_command_line) {
  Effect e;
  e.recognised = ParseConfigLine(Text(line), from_command_line, e.state);
  return e;
}

TEST(ParseConfigLineTest, FileLines) {
  struct Case {
    std::string line;
    bool recognised;
    void (*expect)(const KaseState&);
  };
  const Case cases[] = {
      {"AUTOSAVE", true,
       [](const KaseState& s) {
         EXPECT_TRUE(s.shared.auto_save_on);
         // With no valid number, the period keeps its initial 1080 ticks, 60 seconds at 18 a
         // second.
         EXPECT_EQ(s.shared.auto_save_period, 1080);
       }},
      {"AUTOSAVE 0", true, [](const KaseState& s) { EXPECT_EQ(s.shared.auto_save_period, 0); }},
      {"AUTOSAVE 1 minute", true,
       [](const KaseState& s) { EXPECT_EQ(s.shared.auto_save_period, 18); }},
      {"AUTOSAVE 1m30", true,
       [](const KaseState& s) {
         EXPECT_TRUE(s.shared.auto_save_on);
         EXPECT_EQ(s.shared.auto_save_period, 1080);
       }},
      {"AUTOSAVEXYZ 30", true,
       [](const KaseState& s) { EXPECT_EQ(s.shared.auto_save_period, 540); }},
      {"IDLETIME -5", true, [](const KaseState& s) { EXPECT_EQ(s.shared.idle_time, 90); }},
      {"IDLETIME", true,
       [](const KaseState& s) {
         // IDLETIME alone keeps 180 ticks and does not turn auto-save on.
         EXPECT_EQ(s.shared.idle_time, 180);
         EXPECT_FALSE(s.shared.auto_save_on);
       }},
      {"VIDEOSUBST", true,
       [](const KaseState& s) {
         EXPECT_TRUE(s.video_subst_on);
         // No valid number leaves the initial mode. "0x109" is invalid, because the 'x' breaks the
         // digit stretch.
         EXPECT_EQ(s.video_subst_mode, 265);
       }},
      {"VIDEOSUBST 0x109", true,
       [](const KaseState& s) {
         EXPECT_TRUE(s.video_subst_on);
         EXPECT_EQ(s.video_subst_mode, 265);
       }},
      {"VIDEOSUBST 65539", true, [](const KaseState& s) { EXPECT_EQ(s.video_subst_mode, 3); }},
      {"VIDEOSUBST 33033", true, [](const KaseState& s) { EXPECT_EQ(s.video_subst_mode, -32503); }},
      {"   /Identifiers=Dictionary", true,
       [](const KaseState& s) { EXPECT_EQ(s.class_modes[4], CaseMode::kDictionary); }},
      {"\t-comments=lower", true,
       [](const KaseState& s) { EXPECT_EQ(s.class_modes[2], CaseMode::kLower); }},
      {"whitespace c", true,
       [](const KaseState& s) { EXPECT_EQ(s.class_modes[1], CaseMode::kCapitalise); }},
      {"\\ASSEMBLER U", true,
       [](const KaseState& s) { EXPECT_EQ(s.class_modes[8], CaseMode::kUpper); }},
      {"RESERVEDWORDS=upper", true,
       [](const KaseState& s) { EXPECT_EQ(s.class_modes[3], CaseMode::kUpper); }},
      {"IDENTIFIERS", false,
       [](const KaseState& s) { EXPECT_EQ(s.class_modes, kInitialClassModes); }},
      {"NUMBERS as is", false,
       [](const KaseState& s) { EXPECT_EQ(s.class_modes, kInitialClassModes); }},
      {"; any text", true, nullptr},
      {": any text", true, nullptr},
      {"REM any text", true, nullptr},
      {"Rem", true, nullptr},
      {"remark", true, nullptr},
      {"  -;comment", true, nullptr},
      {"/rem x", true, nullptr},
      {"", true, nullptr},
      {"   \t ", true, nullptr},
      {"- AUTOSAVE 30", false, [](const KaseState& s) { EXPECT_FALSE(s.shared.auto_save_on); }},
      {"-", false, nullptr},
      {"HELLO", false, nullptr},
      {"\xa0utosave", false, nullptr},  // a Cyrillic letter is no key letter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Effect e = Parse(c.line, false);
    EXPECT_EQ(e.recognised, c.recognised);
    if (c.expect) {
      c.expect(e.state);
    } else {
      KaseState initial;
      EXPECT_EQ(e.state.class_modes, initial.class_modes);
      EXPECT_FALSE(e.state.shared.auto_save_on);
      EXPECT_FALSE(e.state.video_subst_on);
    }
  }
}

TEST(ParseConfigLineTest, TickCountsBeyond32BitsAreHeldAtTheLargest) {
  Effect e = Parse("AUTOSAVE 2147483647", false);
  EXPECT_EQ(e.state.shared.auto_save_period, 2147483647);
  // 119304647 * 18 = 2147483646 still fits, while one second more would give 2147483664, which is
  // held at the largest value.
  e = Parse("IDLETIME 119304647", false);  // 119304647 * 18 still fits
  EXPECT_EQ(e.state.shared.idle_time, 2147483646);
  e = Parse("IDLETIME 119304648", false);
  EXPECT_EQ(e.state.shared.idle_time, 2147483647);
}

TEST(ParseConfigLineTest, ArgumentsNeedAPrefix) {
  struct Case {
    std::string argument;
    bool recognised;
  };
  const Case cases[] = {
      {"/AUTOSAVE=30", true}, {"/X", false},         {"FILE.PAS", false},   {"-u", false},
      {"autosave", false},    {"/IDLETIME", true},   {"/REMOTE", true},     {"/;", true},
      {"-", false},           {"//AUTOSAVE", false}, {"\\numbers=c", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Parse(c.argument, true).recognised, c.recognised) << c.argument;
}

class ReadConfigurationTest : public testing::Test {
 protected:
  MemoryFileSystem fs;
  RecordingConsole console;
  KaseState state;
  ConfigurationResult Read(std::vector<std::string> args, std::string search_path = ".;C:\\K\\") {
    return ReadConfiguration(fs, search_path, args, state, console);
  }
};

TEST_F(ReadConfigurationTest, NothingAtAll) {
  ConfigurationResult r = Read({});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.ide_command_line.empty());
  EXPECT_EQ(console.out, "");
}

TEST_F(ReadConfigurationTest, ArgumentsNotTakenGoToTheIde) {
  ConfigurationResult r = Read({"/AUTOSAVE=30", "/X", "FILE.PAS", "-u", "autosave"});
  EXPECT_EQ(r.ide_command_line, " /X FILE.PAS -u autosave");
  EXPECT_EQ(state.shared.auto_save_period, 540);
  EXPECT_EQ(console.out, "AutoSave period is 30 seconds. IdleTime is 10 seconds.\r\n");
}

TEST_F(ReadConfigurationTest, APathIsAPathEvenWhenItReadsLikeASetting) {
  // "/remote" and "/autosave" exist, so they are paths. "/REM" does not exist and has no later
  // '/', so it stays a comment.
  fs.PutDirectory("/remote");
  fs.Put("/autosave", "");
  ConfigurationResult r = Read(
      {"/numbers/calc.pas", "/remote", "/remote/x.pas", "/autosave", "/IDENTIFIERS=C", "/REM"});
  // Paths that exist, or hold a "/" past the first character, go to the IDE; the rest stay
  // settings and comments.
  EXPECT_EQ(r.ide_command_line, " /numbers/calc.pas /remote /remote/x.pas /autosave");
  // "/numbers/calc.pas" holds a '/' past its first character and never reaches the NUMBERS
  // setting.
  EXPECT_EQ(state.class_modes[7], kInitialClassModes[7]);
  EXPECT_EQ(state.class_modes[4], CaseMode::kCapitalise);
  EXPECT_FALSE(state.shared.auto_save_on);
  EXPECT_EQ(console.out, "");
}

TEST_F(ReadConfigurationTest, TheCommandTailIsKeptWhole) {
  // A long file name reaches the IDE as given: a cut one would name a different file.
  std::string file = "/" + std::string(300, 'd') + "/unit.pas";
  std::vector<std::string> args(30, "ABCDEFGHIJ");
  args.push_back(file);
  ConfigurationResult r = Read(args);
  // Thirty words of ten letters, each with its blank (330 characters), then a blank and the file.
  EXPECT_EQ(r.ide_command_line.size(), 30 * 11 + 1 + file.size());
  EXPECT_TRUE(r.ide_command_line.ends_with(" " + file));
}

TEST_F(ReadConfigurationTest, AKaseCfgFarDownIsRead) {
  std::string deep = "\\" + std::string(120, 'a') + "\\" + std::string(120, 'b') + "\\";
  // The folder path runs past 255 characters and is still found on the search path.
  fs.Put(deep + "KASE.CFG", "NUMBERS L\r\n");
  Read({}, ".;" + deep);
  EXPECT_EQ(state.class_modes[7], CaseMode::kLower);
}

TEST_F(ReadConfigurationTest, AKaseCfgThatCannotBeOpenedIsNamedInTheLine) {
  std::string deep = "\\" + std::string(300, 'c') + "\\";
  fs.Put(deep + "KASE.CFG", "");
  fs.files[deep + "KASE.CFG"].unreadable = true;
  ConfigurationResult r = Read({}, ".;" + deep);
  EXPECT_EQ(r.exit_code, 4);
  // The printed line is a text: it holds at most 255 characters.
  std::string line = "Can't open \"" + deep + "KASE.CFG\"";
  // The printed line is cut to 255 characters, while exit code 4 is still returned.
  EXPECT_EQ(console.out, line.substr(0, 255) + "\r\n");
}

TEST_F(ReadConfigurationTest, TheFileThenTheArgumentsAndTheReport) {
  // "IDLETIME 3" ends with a lone LF, and the Ctrl-Z (1Ah) ends the file, so "IDENTIFIERS=C" is
  // never read.
  fs.Put("C:\\K\\KASE.CFG",
         "REM settings\r\nNUMBERS L\r\nAUTOSAVE\r\nIDLETIME 3\nVIDEOSUBST 264\r\n"
         "garbage line\r\n\x1aIDENTIFIERS=C\r\n");
  // "/NUMBERS" has no mode letter after its key and "U" has no prefix, so both go to the IDE.
  // "/numbers=c" then sets NUMBERS.
  ConfigurationResult r = Read({"/NUMBERS", "U", "/numbers=c"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(state.class_modes[7], CaseMode::kCapitalise);  // the last argument wins
  // The class keeps its initial dictionary mode.
  EXPECT_EQ(state.class_modes[4], CaseMode::kDictionary);  // after the Ctrl-Z: not read
  // A lone LF ends a line too: "IDLETIME 3" and "VIDEOSUBST 264" are two settings.
  EXPECT_EQ(state.shared.idle_time, 54);
  EXPECT_TRUE(state.video_subst_on);
  EXPECT_EQ(state.video_subst_mode, 264);
  EXPECT_EQ(r.ide_command_line, " /NUMBERS U");
  EXPECT_EQ(console.out,
            "AutoSave period is 60 seconds. IdleTime is 3 seconds.\r\n"
            "3d videomode will be substituted to 264\r\n");
}

TEST_F(ReadConfigurationTest, ReportsVideoSubstitutionAsASigned16BitNumber) {
  fs.Put("KASE.CFG", "VIDEOSUBST 33033\r\n");
  Read({});
  EXPECT_EQ(console.out, "3d videomode will be substituted to -32503\r\n");
}

TEST_F(ReadConfigurationTest, ReportsBothLinesInOrderWithSignedDivision) {
  // -37 / 18 truncates to -2. IDLETIME is untouched and reports its initial 10 seconds.
  state.shared.auto_save_period = -37;  // as a negative tick count divides
  fs.Put("KASE.CFG", "AUTOSAVE\r\nVIDEOSUBST\r\n");
  Read({});
  EXPECT_EQ(console.out,
            "AutoSave period is -2 seconds. IdleTime is 10 seconds.\r\n"
            "3d videomode will be substituted to 265\r\n");
}

TEST_F(ReadConfigurationTest, AConfigurationThatCannotBeOpenedEndsWithCode4) {
  fs.Put("C:\\K\\KASE.CFG", "AUTOSAVE\r\n");
  fs.files["C:\\K\\KASE.CFG"].unreadable = true;
  // "/AUTOSAVE" is never parsed, so the report line is not printed either.
  ConfigurationResult r = Read({"/AUTOSAVE"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(console.out, "Can't open \"C:\\K\\KASE.CFG\"\r\n");
}

TEST(SplitArgumentsTest, SplitsAtControlCharactersAndBlanks) {
  // The literal is split after "\x01", because a hex escape would otherwise take the 'd' in as
  // "\x01d".
  std::vector<std::string> argv = {"a b",
                                   "\tc\x01"
                                   "d ",
                                   "", "e"};
  EXPECT_EQ(SplitArguments(argv), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

}  // namespace
}  // namespace kase
