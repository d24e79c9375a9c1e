#include "pascal/pascal_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pascal {
namespace {

struct LineCase {
  std::string line;
  LexState start;
  std::string classes;  // one digit per character
  LexState end;
};

std::string ClassString(std::string_view line, LexState start, LexState* end,
                        ReservedWords reserved = ReservedWords::kClassic) {
  std::vector<uint8_t> classes(line.size(), 0);
  *end = TokenizeLine(line, start, classes, reserved);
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
    // Labels and locals in assembler are words of their own: their "end" ends nothing.
    {"@@end: jmp .Lend", kAsm, "8888881888188888", kAsm},
    // Compiler directives are comments, in both forms and across lines.
    {"{$mode objfpc}{$H+}", kCode, "2222222222222222222", kCode},
    {"(*$I defs.inc*) x", kCode, "22222222222222214", kCode},
    {"{$IFDEF CPU64", kCode, "2222222222222", kBrace},
    {"{$ifdef x}asm{$endif} nop", kCode, "2222222222333222222221888", kAsm},
    // &-escaped identifiers; & before octal digits is a number, before anything else a symbol.
    {"&begin := &End + &17 - &8;", kCode, "44444415514444151777151575", kCode},
    // Character codes in every radix, quotes inside strings, control characters.
    {"#%1101#&15'it''s'''", kCode, "6666666666666666666", kCode},
    {"#$", kCode, "55", kCode},
    {"c := ^M; s := 'a'^M^J#10'b';", kCode, "4155166514155166666666666665", kCode},
    {"p^.x := q^; Foo(^A, ^B)", kCode, "45541551455144456651665", kCode},
    {"P = ^T; Q: ^Integer;", kCode, "41515451451544444445", kCode},
    // Numbers in every radix and with exponents; a letter right behind ends the number.
    {"1.5E+10 2e-3 $dead_beef %102 7.e5", kCode, "777777717777177777444441777717544", kCode},
};

TEST(PascalTokenizerTest, ClassesAndEndStateOfEachLine) {
  for (const LineCase& c : kCases) {
    LexState end{};
    EXPECT_EQ(ClassString(c.line, c.start, &end), c.classes) << "line: " << c.line;
    EXPECT_EQ(end, c.end) << "line: " << c.line;
  }
}

// The object-oriented dialect reserves more words; the classic one takes them as identifiers.
TEST(PascalTokenizerTest, ObjectPascalReservesTryClassPropertyAndMore) {
  struct DialectCase {
    std::string line;
    std::string classic;
    std::string object_pascal;
  };
  const DialectCase cases[] = {
      {"try x except on e do raise", "44414144444414414133144444", "33314133333313314133133333"},
      {"TFoo = class property Out", "4444151444441444444441444", "4444151333331333333331333"},
      {"initialization threadvar is as", "444444444444441444444444144144",
       "333333333333331333333333133133"},
      {"private override", "4444444144444444", "4444444144444444"},
  };
  for (const DialectCase& c : cases) {
    LexState end{};
    EXPECT_EQ(ClassString(c.line, kCode, &end, ReservedWords::kClassic), c.classic) << c.line;
    EXPECT_EQ(ClassString(c.line, kCode, &end, ReservedWords::kObjectPascal), c.object_pascal)
        << c.line;
  }
}

// Which modes nest comments, as Free Pascal 3.2.2 reads `{ { } }` and `(* (* *) *)`: only its
// default mode (fpc) and objfpc. A comment of the other kind inside counts for nothing.
TEST(PascalTokenizerTest, CommentsNestOnlyInTheModesThatNestThem) {
  struct ModeCase {
    CompilerMode mode;
    bool nests;
  };
  const ModeCase modes[] = {
      {CompilerMode::kFpc, true},     {CompilerMode::kObjFpc, true},
      {CompilerMode::kDelphi, false}, {CompilerMode::kDelphiUnicode, false},
      {CompilerMode::kTp, false},     {CompilerMode::kMacPas, false},
      {CompilerMode::kIso, false},    {CompilerMode::kExtendedPascal, false},
  };
  struct TextCase {
    std::string line;
    std::string nested;  // classes where comments nest
    std::string flat;    // and where they do not
  };
  const TextCase texts[] = {
      {"{ { } x } y", "22222222214", "22222141514"},
      {"(* (* *) x *) y", "222222222222214", "222222221415514"},
      {"{ (* } x", "22222214", "22222214"},
      {"(* { *) x", "222222214", "222222214"},
      {"{{}}{}x", "2222224", "2225224"},
  };
  for (const ModeCase& m : modes) {
    EXPECT_EQ(NestsComments(m.mode), m.nests);
    const LexState start = LexState::StartOfFile(m.mode);
    for (const TextCase& t : texts) {
      LexState end{};
      EXPECT_EQ(ClassString(t.line, start, &end), m.nests ? t.nested : t.flat)
          << t.line << " in mode " << static_cast<int>(m.mode);
      EXPECT_EQ(end, start) << t.line;
    }
  }
}

// A nested comment runs across lines, and each line starts as deep as the one before ended.
TEST(PascalTokenizerTest, NestedCommentsCarryTheirDepthAcrossLines) {
  const LexState fpc = LexState::StartOfFile(CompilerMode::kFpc);
  LexState state = fpc;
  const std::string lines[] = {"x { a {", "b { c } d", "} e", "} y", "z"};
  const std::string classes[] = {"4122222", "222222222", "222", "214", "4"};
  const uint32_t depths[] = {2, 2, 1, 0, 0};
  for (std::size_t i = 0; i < std::size(lines); ++i) {
    EXPECT_EQ(ClassString(lines[i], state, &state), classes[i]) << lines[i];
    EXPECT_EQ(state.depth, depths[i]) << lines[i];
    EXPECT_EQ(state.comment, depths[i] > 0 ? OpenComment::kBrace : OpenComment::kNone);
  }
  // Inside an asm block as well.
  EXPECT_EQ(ClassString("asm { { } nop", fpc, &state), "3331222222222");
  EXPECT_TRUE(state.in_asm);
  EXPECT_EQ(state.depth, 1u);
  EXPECT_EQ(ClassString("} nop end", state, &state), "218881333");
  EXPECT_EQ(state, fpc);
}

// {$mode NAME} and {$modeswitch nestedcomments} change the rules from where they stand, in
// either comment form and any letter case; what the compiler would not take changes nothing.
TEST(PascalTokenizerTest, ModeDirectivesChangeWhetherCommentsNest) {
  struct DirectiveCase {
    CompilerMode start;
    std::string directive;
    bool nests_after;
  };
  const DirectiveCase cases[] = {
      {CompilerMode::kFpc, "{$mode delphi}", false},
      {CompilerMode::kFpc, "{$MODE TP}", false},
      {CompilerMode::kFpc, "(*$Mode MacPas*)", false},
      {CompilerMode::kTp, "{$mode objfpc}", true},
      {CompilerMode::kTp, "{$mode default}", true},
      {CompilerMode::kTp, "{$mode  fpc }", true},
      {CompilerMode::kTp, "{$modeswitch nestedcomments}", true},
      {CompilerMode::kTp, "{$MODESWITCH NestedComments+}", true},
      {CompilerMode::kTp, "{$modeswitch nestedcomments on}", true},
      {CompilerMode::kObjFpc, "{$modeswitch nestedcomments-}", false},
      {CompilerMode::kObjFpc, "{$modeswitch nestedcomments off}", false},
      // Not taken: a blank after "$", an unknown mode, more after the name, another switch, a
      // directive inside another comment.
      {CompilerMode::kTp, "{$ mode objfpc}", false},
      {CompilerMode::kTp, "{$mode nosuchmode}", false},
      {CompilerMode::kTp, "{$mode objfpc x}", false},
      {CompilerMode::kTp, "{$modeswitch objectivec1}", false},
      {CompilerMode::kDelphi, "{$modeobjfpc}", false},
      {CompilerMode::kFpc, "{ {$mode tp} }", true},
      {CompilerMode::kFpc, "// {$mode tp}", true},
      {CompilerMode::kFpc, "'{$mode tp}'", true},
  };
  for (const DirectiveCase& c : cases) {
    LexState state = LexState::StartOfFile(c.start);
    ClassString(c.directive, state, &state);
    EXPECT_EQ(state.nested_comments, c.nests_after) << c.directive;
    // And the next line reads { { } } by the rules the directive left.
    EXPECT_EQ(ClassString("{ { } } x", state, &state), c.nests_after ? "222222214" : "222221514")
        << c.directive;
  }
  // The IDE's rules never change: the same directive is a comment and nothing more.
  LexState state = LexState::kCode;
  ClassString("{$mode objfpc}", state, &state);
  EXPECT_EQ(state, LexState::kCode);
  EXPECT_EQ(ClassString("{ { } } x", state, &state), "222221514");
}

class TokenList : public TokenSink {
 public:
  void Add(const Token& token) override { tokens.push_back(token); }
  std::vector<Token> tokens;
};

// Tokens are the lexical units, so two symbols side by side are two tokens, and a string with
// its character codes is one.
TEST(PascalTokenizerTest, TokensFollowOneAnotherAndSplitAdjacentSymbols) {
  const std::string line = "x:='a'#13;{c}  y";
  TokenList list;
  EXPECT_EQ(TokenizeLine(line, kCode, list), kCode);
  std::vector<std::string> texts;
  std::size_t at = 0;
  for (const Token& token : list.tokens) {
    EXPECT_EQ(token.begin, at);
    EXPECT_LT(token.begin, token.end);
    texts.push_back(line.substr(token.begin, token.end - token.begin));
    at = token.end;
  }
  EXPECT_EQ(at, line.size());
  EXPECT_EQ(texts, (std::vector<std::string>{"x", ":", "=", "'a'#13", ";", "{c}", "  ", "y"}));
  EXPECT_EQ(list.tokens[3].syntax_class, SyntaxClass::kString);
}

TEST(PascalTokenizerTest, ReservedWordsIgnoreCaseAndOnlyWholeWords) {
  EXPECT_TRUE(IsReservedWord("implementation"));
  EXPECT_TRUE(IsReservedWord("XoR"));
  EXPECT_FALSE(IsReservedWord("implementations"));
  EXPECT_FALSE(IsReservedWord("WriteLn"));
  EXPECT_FALSE(IsReservedWord(""));
  EXPECT_FALSE(IsReservedWord("Try"));
  EXPECT_TRUE(IsReservedWord("Try", ReservedWords::kObjectPascal));
  EXPECT_TRUE(IsReservedWord("INITIALIZATION", ReservedWords::kObjectPascal));
  EXPECT_FALSE(IsReservedWord("trying", ReservedWords::kObjectPascal));
}

}  // namespace
}  // namespace pascal
