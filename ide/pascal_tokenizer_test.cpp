#include "ide/pascal_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ide {
namespace {

struct LineCase {
  std::string line;
  LexState start;
  std::string classes;  // one digit per character
  LexState end;
};

std::string ClassString(std::string_view line, LexState start, LexState* end) {
  std::vector<uint8_t> classes(line.size(), 0);
  *end = TokenizeLine(line, start, classes);
  std::string out;
  for (uint8_t c : classes)
    out += static_cast<char>('0' + c);
  return out;
}

constexpr LexState kCode = LexState::kCode;
constexpr LexState kBrace = LexState::kBraceComment;
constexpr LexState kStar = LexState::kStarComment;
constexpr LexState kAsm = LexState::kAsm;
constexpr LexState kAsmStar = LexState::kAsmStarComment;
constexpr LexState kAsmBrace = LexState::kAsmBraceComment;

const LineCase kCases[] = {
    // Words, symbols, whitespace.
    {"begin x := 1; end", kCode, "33333141551751333", kCode},
    {"BEGIN Begin beginx _end end_ String", kCode, "33333133333144444414444144441333333", kCode},
    {"my_var1x", kCode, "44444444", kCode},
    {"\tx\x80", kCode, "145", kCode},
    {"", kCode, "", kCode},
    // Strings and character codes.
    {"WriteLn('It''s', #13#10);", kCode, "4444444566666665166666655", kCode},
    {"s := 'abc", kCode, "415516666", kCode},
    {"#$0D'x'", kCode, "6666666", kCode},
    {"#$g", kCode, "554", kCode},
    {"'{not a comment}'", kCode, "66666666666666666", kCode},
    // Numbers of every base, reals, ranges and lone prefix characters.
    {"x := $FF + %101 + &17 + 1.5e-3 + 2E10 + 7;", kCode,
     "415517771517777151777151777777151777715175", kCode},
    {"a[1..10]", kCode, "45755775", kCode},
    {"$ % & #", kCode, "5151515", kCode},
    {"3.14 1e", kCode, "7777174", kCode},
    // Comments, also across lines.
    {"x { c } y", kCode, "412222214", kCode},
    {"(* a *) // rest", kCode, "222222212222222", kCode},
    {"x := 1; { open", kCode, "41551751222222", kBrace},
    {"still } end.", kBrace, "222222213335", kCode},
    {"", kBrace, "", kBrace},
    {"y (* a", kCode, "412222", kStar},
    {"a } b", kStar, "22222", kStar},
    {"b *) z", kStar, "222214", kCode},
    // Assembler blocks, across lines, with comments and quoted operands inside.
    {"asm mov ax, 1 end;", kCode, "333188818881813335", kCode},
    {"  asm", kCode, "11333", kAsm},
    {"mov dx, 'end' {end}", kAsm, "8881888188888122222", kAsm},
    {"db 1 (* x", kAsm, "881812222", kAsmStar},
    {"*) end", kAsmStar, "221333", kCode},
    {"{ x", kAsm, "222", kAsmBrace},
    {"} nop", kAsmBrace, "21888", kAsm},
    {"  END;", kAsm, "113335", kCode},
};

TEST(PascalTokenizerTest, ClassesAndEndStateOfEachLine) {
  for (const LineCase& c : kCases) {
    LexState end{};
    EXPECT_EQ(ClassString(c.line, c.start, &end), c.classes) << "line: " << c.line;
    EXPECT_EQ(end, c.end) << "line: " << c.line;
  }
}

TEST(PascalTokenizerTest, ReservedWordsIgnoreCaseAndOnlyWholeWords) {
  EXPECT_TRUE(IsReservedWord("implementation"));
  EXPECT_TRUE(IsReservedWord("XoR"));
  EXPECT_FALSE(IsReservedWord("implementations"));
  EXPECT_FALSE(IsReservedWord("WriteLn"));
  EXPECT_FALSE(IsReservedWord(""));
}

}  // namespace
}  // namespace ide
