#include "ide/pascal_tokenizer.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

namespace ide {
namespace {

// The reserved words of the classic DOS-era dialect. Directives such as `forward`, `virtual` or
// `absolute` are ordinary identifiers there, so they are not listed.
constexpr std::string_view kReservedWords[] = {
    "and",     "array",       "asm",        "begin",     "case",
    "const",   "constructor", "destructor", "div",       "do",
    "downto",  "else",        "end",        "exports",   "file",
    "for",     "function",    "goto",       "if",        "implementation",
    "in",      "inherited",   "inline",     "interface", "label",
    "library", "mod",         "nil",        "not",       "object",
    "of",      "or",          "packed",     "procedure", "program",
    "record",  "repeat",      "set",        "shl",       "shr",
    "string",  "then",        "to",         "type",      "unit",
    "until",   "uses",        "var",        "while",     "with",
    "xor"};

constexpr std::size_t kLongestReservedWord = 14;  // "implementation"

bool IsSpace(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsIdentChar(char c) {
  return IsIdentStart(c) || IsDigit(c);
}
char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

// Classifies one line; `pos_` walks it left to right and every branch marks what it consumed.
class LineLexer {
 public:
  LineLexer(std::string_view line, std::span<uint8_t> classes) : line_(line), classes_(classes) {}

  LexState Run(LexState start) {
    in_asm_ = start == LexState::kAsm || start == LexState::kAsmBraceComment ||
              start == LexState::kAsmStarComment;
    if (start == LexState::kBraceComment || start == LexState::kAsmBraceComment) {
      if (!CloseComment("}")) return start;
    } else if (start == LexState::kStarComment || start == LexState::kAsmStarComment) {
      if (!CloseComment("*)")) return start;
    }
    while (pos_ < line_.size()) {
      if (auto open = StartComment()) return *open;
      if (in_asm_) {
        AsmToken();
      } else {
        CodeToken();
      }
    }
    return in_asm_ ? LexState::kAsm : LexState::kCode;
  }

 private:
  char At(std::size_t i) const { return i < line_.size() ? line_[i] : '\0'; }

  void Mark(std::size_t end, SyntaxClass c) {
    end = std::min(end, line_.size());
    std::fill(classes_.begin() + static_cast<std::ptrdiff_t>(pos_),
              classes_.begin() + static_cast<std::ptrdiff_t>(end), static_cast<uint8_t>(c));
    pos_ = end;
  }

  // Marks up to and including `closer` as comment; false when the comment stays open.
  bool CloseComment(std::string_view closer) {
    std::size_t close = line_.find(closer, pos_);
    if (close == std::string_view::npos) {
      Mark(line_.size(), SyntaxClass::kComment);
      return false;
    }
    Mark(close + closer.size(), SyntaxClass::kComment);
    return true;
  }

  // Consumes a comment starting at pos_; returns the state when it runs past the line's end.
  std::optional<LexState> StartComment() {
    char c = At(pos_);
    if (c == '{') {
      ++pos_;
      classes_[pos_ - 1] = static_cast<uint8_t>(SyntaxClass::kComment);
      if (!CloseComment("}")) return in_asm_ ? LexState::kAsmBraceComment : LexState::kBraceComment;
    } else if (c == '(' && At(pos_ + 1) == '*') {
      Mark(pos_ + 2, SyntaxClass::kComment);
      if (!CloseComment("*)")) return in_asm_ ? LexState::kAsmStarComment : LexState::kStarComment;
    } else if (c == '/' && At(pos_ + 1) == '/') {
      Mark(line_.size(), SyntaxClass::kComment);
    }
    return std::nullopt;
  }

  std::size_t WordEnd(std::size_t from) const {
    while (from < line_.size() && IsIdentChar(line_[from]))
      ++from;
    return from;
  }

  void AsmToken() {
    char c = line_[pos_];
    if (IsSpace(c)) return Mark(pos_ + 1, SyntaxClass::kWhitespace);
    if (IsIdentStart(c)) {
      std::size_t end = WordEnd(pos_);
      if (EqualsIgnoringCase(line_.substr(pos_, end - pos_), "end")) {
        in_asm_ = false;
        return Mark(end, SyntaxClass::kReservedWord);
      }
      return Mark(end, SyntaxClass::kAssembler);
    }
    if (c == '\'' || c == '"') {
      // Quoted operands are skipped whole so that an "end" inside them ends nothing.
      std::size_t close = line_.find(c, pos_ + 1);
      return Mark(close == std::string_view::npos ? line_.size() : close + 1,
                  SyntaxClass::kAssembler);
    }
    Mark(pos_ + 1, SyntaxClass::kAssembler);
  }

  void CodeToken() {
    char c = line_[pos_];
    char next = At(pos_ + 1);
    if (IsSpace(c)) return Mark(pos_ + 1, SyntaxClass::kWhitespace);
    if (IsIdentStart(c)) {
      std::size_t end = WordEnd(pos_);
      std::string_view word = line_.substr(pos_, end - pos_);
      if (!IsReservedWord(word)) return Mark(end, SyntaxClass::kIdentifier);
      if (EqualsIgnoringCase(word, "asm")) in_asm_ = true;
      return Mark(end, SyntaxClass::kReservedWord);
    }
    if (IsDigit(c)) return Mark(DecimalEnd(pos_), SyntaxClass::kNumber);
    if (c == '$' && IsHexDigit(next))
      return Mark(RunEnd(pos_ + 1, IsHexDigit), SyntaxClass::kNumber);
    if (c == '%' && (next == '0' || next == '1')) {
      return Mark(RunEnd(pos_ + 1, [](char d) { return d == '0' || d == '1'; }),
                  SyntaxClass::kNumber);
    }
    if (c == '&' && next >= '0' && next <= '7') {
      return Mark(RunEnd(pos_ + 1, [](char d) { return d >= '0' && d <= '7'; }),
                  SyntaxClass::kNumber);
    }
    if (c == '\'' || IsCharCode(pos_)) return Mark(StringEnd(pos_), SyntaxClass::kString);
    Mark(pos_ + 1, SyntaxClass::kSymbol);
  }

  template <typename Pred>
  std::size_t RunEnd(std::size_t from, Pred pred) const {
    while (from < line_.size() && pred(line_[from]))
      ++from;
    return from;
  }

  // Digits, an optional fraction (not the `..` of a range) and an optional exponent.
  std::size_t DecimalEnd(std::size_t i) const {
    i = RunEnd(i, IsDigit);
    if (At(i) == '.' && IsDigit(At(i + 1))) i = RunEnd(i + 1, IsDigit);
    if (At(i) == 'e' || At(i) == 'E') {
      std::size_t digits = (At(i + 1) == '+' || At(i + 1) == '-') ? i + 2 : i + 1;
      if (IsDigit(At(digits))) i = RunEnd(digits, IsDigit);
    }
    return i;
  }

  // `#13` or `#$0D`.
  bool IsCharCode(std::size_t i) const {
    return At(i) == '#' && (IsDigit(At(i + 1)) || (At(i + 1) == '$' && IsHexDigit(At(i + 2))));
  }

  // A string literal is any run of quoted parts and character codes: 'a'#13#10'b'. A quoted
  // part left open runs to the end of the line.
  std::size_t StringEnd(std::size_t i) const {
    for (;;) {
      if (At(i) == '\'') {
        ++i;
        for (;;) {
          if (i >= line_.size()) return i;
          if (line_[i] == '\'') {
            if (At(i + 1) != '\'') break;
            ++i;  // '' stands for one quote
          }
          ++i;
        }
        ++i;
      } else if (IsCharCode(i)) {
        i = At(i + 1) == '$' ? RunEnd(i + 2, IsHexDigit) : RunEnd(i + 1, IsDigit);
      } else {
        return i;
      }
    }
  }

  std::string_view line_;
  std::span<uint8_t> classes_;
  std::size_t pos_ = 0;
  bool in_asm_ = false;
};

}  // namespace

bool IsReservedWord(std::string_view word) {
  if (word.empty() || word.size() > kLongestReservedWord) return false;
  std::string lower(word);
  for (char& c : lower)
    c = AsciiLower(c);
  return std::find(std::begin(kReservedWords), std::end(kReservedWords), lower) !=
         std::end(kReservedWords);
}

LexState TokenizeLine(std::string_view line, LexState start, std::span<uint8_t> classes) {
  return LineLexer(line, classes.first(line.size())).Run(start);
}

}  // namespace ide
