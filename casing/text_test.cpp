/*
 * Checks that every way of building a Text cuts at 255 bytes and that any byte is kept. It also
 * covers removing from the front and the back, the letter tables case by case, and the console
 * helpers, including the exit code and message of FatalRunTimeError in a death test.
 */
#include "casing/text.h"

#include <gtest/gtest.h>

#include <string>

#include "casing/testing/recording_console.h"

namespace kase {
namespace {

TEST(TextTest, EveryWayOfBuildingCutsAt255) {
  std::string long_text(300, 'x');
  EXPECT_EQ(Text(long_text).size(), 255u);

  // 250 bytes leave room for 5, so only "bcdef" of the appended letters is kept.
  Text joined(std::string(250, 'a'));
  joined += "bcdefghij";
  EXPECT_EQ(joined.size(), 255u);
  EXPECT_EQ(joined.view().substr(250), "bcdef");

  // 200 plus 100 is cut to 255, so byte 254 is the 55th 'b'.
  Text sum = Text(std::string(200, 'a')) + std::string(100, 'b');
  EXPECT_EQ(sum.size(), 255u);
  EXPECT_EQ(sum.at(254), 'b');

  Text full(long_text);
  full.Append("more");
  EXPECT_EQ(full.size(), 255u);
}

TEST(TextTest, HoldsAnyByte) {
  // NUL and 0x1A are included to show that the length, not a terminator, ends a Text.
  std::string bytes = {'\0', '\x1a', '\xff', 'A'};
  Text t(bytes);
  EXPECT_EQ(t.size(), 4u);
  EXPECT_EQ(t.view(), bytes);
  t.set(1, 'z');
  EXPECT_EQ(t.at(1), 'z');
}

TEST(TextTest, RemovePrefixAndTruncate) {
  Text t("abcdef");
  t.RemovePrefix(2);
  EXPECT_EQ(t, "cdef");
  t.Truncate(3);
  EXPECT_EQ(t, "cde");
  // Removing more than remains empties the text instead of failing.
  t.RemovePrefix(10);
  EXPECT_TRUE(t.empty());
}

TEST(LetterTablesTest, LowerTableChangesOnlyAsciiCapitals) {
  for (int c = 0; c < 256; ++c) {
    uint8_t expected = (c >= 'A' && c <= 'Z') ? c + 32 : c;
    EXPECT_EQ(LowerTable(static_cast<uint8_t>(c)), expected) << c;
  }
}

TEST(LetterTablesTest, ToUpper866) {
  struct Case {
    uint8_t in, out;
  };
  // The bytes just outside each changed range (backquote, '{', B0h, DFh, F0h) and the already
  // upper-case 80h and 9Fh must stay as they are.
  const Case cases[] = {
      {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'`', '`'},   {'{', '{'},
      {'0', '0'},   {0xA0, 0x80}, {0xAF, 0x8F}, {0xE0, 0x90}, {0xEF, 0x9F},
      {0xB0, 0xB0}, {0xDF, 0xDF}, {0xF0, 0xF0}, {0x80, 0x80}, {0x9F, 0x9F},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ToUpper866(c.in), c.out) << int{c.in};
}

TEST(LetterTablesTest, OnlyAsciiLettersAreLetters) {
  EXPECT_TRUE(IsAsciiLetter('a'));
  EXPECT_TRUE(IsAsciiLetter('Z'));
  EXPECT_FALSE(IsAsciiLetter('_'));
  EXPECT_FALSE(IsAsciiLetter('1'));
  EXPECT_FALSE(IsAsciiLetter(0xA0));  // Cyrillic a in code page 866
  EXPECT_FALSE(IsAsciiLetter('@'));
  EXPECT_FALSE(IsAsciiLetter('['));
}

TEST(FatalRunTimeErrorTest, WritesTheLineAndExitsWithTheNumber) {
  EXPECT_EXIT(
      {
        struct StdoutConsole : Console {
          // The death test matches its pattern against what the dying process wrote to stderr, so
          // the line goes there. The dot in the pattern is escaped.
          void Write(std::string_view b) override { fwrite(b.data(), 1, b.size(), stderr); }
        } console;
        FatalRunTimeError(console, 214);
      },
      testing::ExitedWithCode(214), "Runtime error 214 at 0000:0000\\.\r\n");
}

TEST(WriteLineTest, EndsWithCrLf) {
  RecordingConsole console;
  WriteLine(console, "Words: 3");
  EXPECT_EQ(console.out, "Words: 3\r\n");
  // A negative number gets its minus sign and no padding.
  EXPECT_EQ(Decimal(-12), "-12");
}

}  // namespace
}  // namespace kase
