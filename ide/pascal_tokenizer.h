#pragma once
// Gives every character of a Pascal source line its syntax class, the byte the case-correction
// service reads beside each character. Comments and assembler blocks run across lines, so each
// line starts in the state the previous line ended in.

#include <cstdint>
#include <span>
#include <string_view>

namespace ide {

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

// Writes the class of line[i] to classes[i] (classes must hold line.size() bytes) and returns
// the state the next line starts in.
LexState TokenizeLine(std::string_view line, LexState start, std::span<uint8_t> classes);

// True for the reserved words, compared without regard to ASCII case.
bool IsReservedWord(std::string_view word);

}  // namespace ide
