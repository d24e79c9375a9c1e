#include "casing/recasing/recase_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "casing/recasing/test_words.h"

namespace kase {
namespace {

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

}  // namespace
}  // namespace kase
