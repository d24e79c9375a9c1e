#include "kase/engine/recase_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kase/engine/test_words.h"

namespace kase {
namespace {

// Hands out a fixed WatchedValue and counts the reads.
class FakeWatchedValue : public WatchedValueReader {
 public:
  explicit FakeWatchedValue(std::optional<uint16_t> value) : value_(value) {}
  std::optional<uint16_t> ReadWatchedValue() override {
    ++reads;
    return value_;
  }
  int reads = 0;

 private:
  std::optional<uint16_t> value_;
};

// Key classes by their numbers 0 to 4, as the classification table gives them.
RecaseGateInputs OpenGate(uint8_t key_class, uint8_t mark) {
  return {.enable_word = 1,
          .key_class = static_cast<KeyClass>(key_class),
          .auto_correct_on = true,
          .mark_value = mark};
}

TEST(RecaseGateTest, WatchedValueAgainstMarkValueByKeyClass) {
  struct Case {
    uint8_t key_class;
    uint8_t mark;
    uint16_t watched;
    bool passes;
  };
  const Case cases[] = {
      {1, 10, 9, false},
      {1, 10, 10, true},
      {1, 10, 11, false},  //
      {2, 10, 9, false},
      {2, 10, 10, true},
      {2, 10, 11, false},  //
      {3, 10, 8, false},
      {3, 10, 9, true},
      {3, 10, 10, true},
      {3, 10, 11, true},
      {3, 10, 12, false},  //
      {4, 10, 9, false},
      {4, 10, 10, true},
      {4, 10, 11, true},
      {4, 10, 12, false},
      // Modulo 256 for 3 and 4, as 16-bit numbers for 1 and 2.
      {1, 1, 257, false},
      {2, 1, 257, false},
      {3, 1, 257, true},
      {4, 1, 257, true},
      {3, 0, 255, true},
      {4, 0, 255, false},
      {3, 255, 0, true},
      {4, 255, 0, true},
      {4, 255, 256, true},
      {2, 255, 255, true},
      // Other key classes never pass.
      {5, 10, 10, false},
      {255, 10, 10, false},
  };
  for (const Case& c : cases) {
    FakeWatchedValue watched(c.watched);
    EXPECT_EQ(RecaseGate(OpenGate(c.key_class, c.mark), 1, watched), c.passes)
        << "KeyClass " << int{c.key_class} << " M " << int{c.mark} << " W " << c.watched;
  }
}

TEST(RecaseGateTest, ReadsWatchedValueOnlyAfterTheFirstThreeTests) {
  struct Case {
    RecaseGateInputs inputs;
    int16_t count;
    int reads;
    bool passes;
  };
  const Case cases[] = {
      {{.enable_word = 0, .key_class = KeyClass::kPrintable, .auto_correct_on = true, .mark_value = 7}, 5, 0, false},
      {{.enable_word = 1, .key_class = KeyClass::kNone, .auto_correct_on = true, .mark_value = 7}, 5, 0, false},
      {{.enable_word = 1, .key_class = KeyClass::kPrintable, .auto_correct_on = false, .mark_value = 7}, 5, 0, false},
      {{.enable_word = 0x8000, .key_class = KeyClass::kPrintable, .auto_correct_on = true, .mark_value = 7}, 5, 1, true},
      // The count is tested last, after the read; a negative count passes the gate.
      {{.enable_word = 1, .key_class = KeyClass::kPrintable, .auto_correct_on = true, .mark_value = 7}, 0, 1, false},
      {{.enable_word = 1, .key_class = KeyClass::kPrintable, .auto_correct_on = true, .mark_value = 7}, -3, 1, true},
  };
  for (const Case& c : cases) {
    FakeWatchedValue watched(7);
    EXPECT_EQ(RecaseGate(c.inputs, c.count, watched), c.passes);
    EXPECT_EQ(watched.reads, c.reads);
  }
}

TEST(RecaseGateTest, NoWatchedValueYetLetsNothingThrough) {
  FakeWatchedValue watched(std::nullopt);
  EXPECT_FALSE(RecaseGate(OpenGate(1, 0), 5, watched));
  EXPECT_EQ(watched.reads, 1);
}

// Modes as configuration letters, one per SyntaxClass 0 to 8.
ClassModeTable Modes(std::string_view letters) {
  ClassModeTable modes{};
  for (std::size_t i = 0; i < modes.size(); ++i)
    modes[i] = static_cast<CaseMode>(std::string_view("NLUCD").find(letters[i]));
  return modes;
}

// Class bytes from digits, one per character.
std::vector<uint8_t> Classes(std::string_view digits) {
  std::vector<uint8_t> classes;
  for (char d : digits)
    classes.push_back(static_cast<uint8_t>(d - '0'));
  return classes;
}

std::string Walk(std::string text, std::string_view class_digits, std::string_view modes,
                 const WordLists& words, MatchScratch& scratch, int16_t count) {
  std::vector<uint8_t> classes = Classes(class_digits);
  std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(text.data()), text.size());
  RecaseLineText(bytes, classes, count, Modes(modes), words, scratch);
  return text;
}

TEST(RecaseLineTextTest, ModesByClass) {
  WordLists words;
  AddTestWords(words, {"GetMem", "Block", "Read"});
  MatchScratch scratch;
  struct Case {
    std::string text;
    std::string classes;
    std::string modes;  // classes 0 to 8
    std::string expected;
  };
  const std::string initial = "UNNLDNNUN";
  const std::string all_c = "CCCCCCCCC";
  const Case cases[] = {
      {"hello world", "44444144444", all_c, "Hello World"},
      {"my_var1x", "44444444", all_c, "My_Var1X"},
      {"ABC", "444", all_c, "Abc"},
      {"x1y", "444", all_c, "X1Y"},
      // A run ends where the class changes; the next class starts its own run.
      {"abcdef", "444333", all_c, "AbcDef"},
      {"abcdef", "444333", initial, "ABCdef"},
      {"abcdef", "333444", initial, "abcDEF"},
      // The initial table: reserved words lower, identifiers from the dictionary, numbers upper,
      // the rest left alone.
      {"BEGIN x := getmem($ff); { GetMem } END", "33333141551444444577755122222222221333", initial,
       "begin X := GetMem($FF); { GetMem } end"},
      {"xblockread_getmem2", "444444444444444444", initial, "XBlockRead_GetMem2"},
      // Class 0 is upper-cased whatever the other entries say.
      {"abc\xa0", "0000", initial, "ABC\x80"},
      // Classes above 8 have no mode and stay.
      {"abc", "999", "UUUUUUUUU", "abc"},
      {"aBc", "444", "NNNNLNNNN", "abc"},
      {"aBc", "444", "NNNNNNNNN", "aBc"},
      // Cyrillic (code page 866): U upper-cases the lower-case letters; L leaves the capitals;
      // C and D leave them and end a run at them.
      {"a\xa0\xaf\xe0\xef\x80", "444444", "NNNNUNNNN", "A\x80\x8f\x90\x9f\x80"},
      {"A\x80\x9f", "444", "NNNNLNNNN", "a\x80\x9f"},
      {"ab\xa0\x80"
       "cd",
       "444444", all_c,
       "Ab\xa0\x80"
       "Cd"},
      {"getmem\xa0getmem", "4444444444444", initial, "GetMem\xa0GetMem"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.text.size(), c.classes.size()) << c.text;
    const auto count = static_cast<int16_t>(c.text.size());
    const std::string once = Walk(c.text, c.classes, c.modes, words, scratch, count);
    EXPECT_EQ(once, c.expected) << c.text;
    // Every mode gives the same text again when applied to its own output.
    EXPECT_EQ(Walk(once, c.classes, c.modes, words, scratch, count), once) << c.text;
  }
  EXPECT_TRUE(scratch.BigramCountClear());
}

TEST(RecaseLineTextTest, CountLimitsTheWalk) {
  WordLists words;
  AddTestWords(words, {"GetMem"});
  MatchScratch scratch;
  const std::string line = "getmem getmem";
  const std::string classes = "4444441444444";
  EXPECT_EQ(Walk(line, classes, "UNNLDNNUN", words, scratch, 13), "GetMem GetMem");
  // The line ends after "getme": the word no longer fits, the run is all capitals.
  EXPECT_EQ(Walk(line, classes, "UNNLDNNUN", words, scratch, 5), "GETMEm getmem");
  EXPECT_EQ(Walk(line, classes, "UNNLDNNUN", words, scratch, 0), line);
  EXPECT_EQ(Walk(line, classes, "UNNLDNNUN", words, scratch, -1), line);
  EXPECT_EQ(Walk(line, classes, "UNNLDNNUN", words, scratch, -32768), line);
  // A count beyond the line is cut to it.
  EXPECT_EQ(Walk(line, classes, "UNNLDNNUN", words, scratch, 200), "GetMem GetMem");
}

TEST(RecaseLineTest, GateThenWalk) {
  WordLists words;
  AddTestWords(words, {"GetMem"});
  MatchScratch scratch;
  const std::vector<uint8_t> classes = Classes("31444444");
  struct Case {
    RecaseGateInputs gate;
    uint16_t watched;
    int16_t count;
    bool walked;
    std::string expected;
  };
  const Case cases[] = {
      {OpenGate(1, 10), 10, 8, true, "x GetMem"},
      {OpenGate(1, 10), 11, 8, false, "X GETMEM"},
      {OpenGate(4, 10), 11, 8, true, "x GetMem"},
      {OpenGate(4, 10), 11, 0, false, "X GETMEM"},
      {OpenGate(4, 10), 11, -1, true, "X GETMEM"},
      {{.enable_word = 0, .key_class = KeyClass::kPrintable, .auto_correct_on = true, .mark_value = 10},
       10,
       8,
       false,
       "X GETMEM"},
  };
  for (const Case& c : cases) {
    std::string text = "X GETMEM";
    std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(text.data()), text.size());
    FakeWatchedValue watched(c.watched);
    EXPECT_EQ(GateAndRecaseLine(bytes, classes, c.count, c.gate, watched, kInitialClassModes, words,
                                scratch),
              c.walked);
    EXPECT_EQ(text, c.expected);
  }
}

}  // namespace
}  // namespace kase
