#pragma once
// Gives every character of a Pascal source line its syntax class, the byte the case correction
// reads beside each character. Comments and assembler blocks run across lines, so each line
// starts in the state the previous line ended in. The IDE, the recase program and the benchmarks
// all class text here, so a line is classed the same wherever it is re-cased.
//
// What it knows: comments { }, (* *) and //, compiler directives {$ } and (*$ *) (comments, class
// 2); strings with '' inside, character codes #13 #$0D #%1101 #&15 and ^M joined to them;
// identifiers, &-escaped identifiers (&begin); numbers 12, 1.5e-3, $FF, %101, &17; asm ... end
// blocks. A line's end closes a // comment and an open string, never a { } or (* *) comment.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pascal {

enum class SyntaxClass : uint8_t {
  kWhitespace = 1,
  kComment = 2,
  kReservedWord = 3,
  kIdentifier = 4,
  kSymbol = 5,
  kString = 6,
  kNumber = 7,
  kAssembler = 8,
};

// Where a line starts: in plain code, inside an open comment, or inside an `asm ... end` block
// (possibly inside a comment within that block).
enum class LexState : uint8_t {
  kCode,
  kBraceComment,
  kStarComment,
  kAsm,
  kAsmBraceComment,
  kAsmStarComment,
};

// Which words are reserved. kClassic: the DOS-era dialect, where try, class or property are
// ordinary identifiers (the IDE's). kObjectPascal: adds the reserved words of the object-oriented
// dialects of today's compilers (try, except, finally, raise, class, property, is, as, on, out,
// operator, threadvar, resourcestring, initialization, finalization, dispinterface).
enum class ReservedWords : uint8_t { kClassic, kObjectPascal };

// One token of a line: [begin, end) in the line, all of one class. Tokens follow one another
// without gaps and cover the line exactly.
struct Token {
  std::size_t begin = 0;
  std::size_t end = 0;
  SyntaxClass syntax_class = SyntaxClass::kSymbol;
};

// Receives the tokens of a line in order.
class TokenSink {
 public:
  virtual ~TokenSink() = default;
  virtual void Add(const Token& token) = 0;
};

// Hands every token of `line` to `sink` and returns the state the next line starts in.
LexState TokenizeLine(std::string_view line, LexState start, TokenSink& sink,
                      ReservedWords reserved = ReservedWords::kClassic);

// Writes the class of line[i] to classes[i] (classes must hold line.size() bytes) and returns
// the state the next line starts in.
LexState TokenizeLine(std::string_view line, LexState start, std::span<uint8_t> classes,
                      ReservedWords reserved = ReservedWords::kClassic);

// True for the reserved words, compared without regard to ASCII case.
bool IsReservedWord(std::string_view word, ReservedWords reserved = ReservedWords::kClassic);

}  // namespace pascal
