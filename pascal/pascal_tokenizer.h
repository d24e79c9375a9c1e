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
// Whether comments nest, and whether mode directives change that, is part of the state a line
// starts in (LexState), so each program picks its rules by the state it starts a text in.

#include <cstddef>
#include <cstdint>
#include <optional>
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

// The compiler modes of Free Pascal, as {$mode NAME} names them. They matter here only for
// comments: { } and (* *) comments nest in fpc (the compiler's default) and objfpc, and in no
// other mode.
enum class CompilerMode : uint8_t {
  kFpc,
  kObjFpc,
  kDelphi,
  kDelphiUnicode,
  kTp,
  kMacPas,
  kIso,
  kExtendedPascal,
};

// The mode a {$mode NAME} directive names, compared without regard to ASCII case ("default" is
// fpc); nullopt for a name the compiler does not know.
std::optional<CompilerMode> CompilerModeNamed(std::string_view name);
constexpr bool NestsComments(CompilerMode mode) {
  return mode == CompilerMode::kFpc || mode == CompilerMode::kObjFpc;
}

// The comment a line starts in, if any.
enum class OpenComment : uint8_t { kNone, kBrace, kStar };

// Where a line starts, and by which rules its comments are read: in plain code, inside an open
// comment, or inside an `asm ... end` block (possibly inside a comment within that block).
struct LexState {
  OpenComment comment = OpenComment::kNone;
  bool in_asm = false;
  // How many comments of that kind are open: 1, or more where comments nest.
  uint32_t depth = 0;
  // A { inside a { } comment opens another that needs its own }, and (* inside (* *) likewise;
  // a comment of the other kind inside counts for nothing.
  bool nested_comments = false;
  // Directives {$mode NAME} and {$modeswitch nestedcomments[+|-]} (or their (*$ *) forms) change
  // nested_comments from where they stand, as the compiler's do. When false, nothing does: the
  // IDE reads comments that way, the same in every file.
  bool follows_mode = false;

  // A text's start as the compiler reads it in `mode`, following its mode directives.
  static constexpr LexState StartOfFile(CompilerMode mode) {
    LexState state;
    state.nested_comments = NestsComments(mode);
    state.follows_mode = true;
    return state;
  }

  // The states of fixed rules that never nest, as the IDE uses them.
  static const LexState kCode;
  static const LexState kBraceComment;
  static const LexState kStarComment;
  static const LexState kAsm;
  static const LexState kAsmBraceComment;
  static const LexState kAsmStarComment;

  friend bool operator==(const LexState&, const LexState&) = default;
};

inline constexpr LexState LexState::kCode{};
inline constexpr LexState LexState::kBraceComment{OpenComment::kBrace, false, 1};
inline constexpr LexState LexState::kStarComment{OpenComment::kStar, false, 1};
inline constexpr LexState LexState::kAsm{OpenComment::kNone, true, 0};
inline constexpr LexState LexState::kAsmBraceComment{OpenComment::kBrace, true, 1};
inline constexpr LexState LexState::kAsmStarComment{OpenComment::kStar, true, 1};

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
