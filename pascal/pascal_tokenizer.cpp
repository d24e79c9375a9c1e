#include "pascal/pascal_tokenizer.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>

namespace pascal {
namespace {

// The reserved words of the classic DOS-era dialect, sorted. Directives such as `forward`,
// `virtual` or `absolute` are ordinary identifiers there, so they are not listed.
constexpr std::string_view kClassicWords[] = {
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

// What the object-oriented dialects reserve besides, sorted. Modifiers that the compilers take
// as words only in their place (private, override, stdcall, ...) stay identifiers.
constexpr std::string_view kObjectPascalWords[] = {
    "as",        "class", "dispinterface", "except", "finalization", "finally", "initialization",
    "is",        "on",    "operator",      "out",    "property",     "raise",   "resourcestring",
    "threadvar", "try"};

static_assert(std::is_sorted(std::begin(kClassicWords), std::end(kClassicWords)));
static_assert(std::is_sorted(std::begin(kObjectPascalWords), std::end(kObjectPascalWords)));

constexpr std::size_t kLongestReservedWord = 14;  // "implementation", "initialization"

constexpr bool IsSpace(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}
constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool IsOctalDigit(char c) {
  return c >= '0' && c <= '7';
}
constexpr bool IsBinaryDigit(char c) {
  return c == '0' || c == '1';
}
constexpr bool IsIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
constexpr bool IsIdentChar(char c) {
  return IsIdentStart(c) || IsDigit(c);
}
constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

// For each first letter, a bit for each length some reserved word of that letter has: most
// identifiers are turned away by one look-up, without a search.
template <std::size_t N>
constexpr std::array<uint16_t, 26> LengthsByFirstLetter(const std::string_view (&words)[N]) {
  std::array<uint16_t, 26> lengths{};
  for (std::string_view word : words)
    lengths[word[0] - 'a'] |= static_cast<uint16_t>(1u << word.size());
  return lengths;
}
constexpr std::array<uint16_t, 26> kClassicLengths = LengthsByFirstLetter(kClassicWords);
constexpr std::array<uint16_t, 26> kObjectPascalLengths = [] {
  std::array<uint16_t, 26> lengths = LengthsByFirstLetter(kObjectPascalWords);
  for (int i = 0; i < 26; ++i)
    lengths[i] |= kClassicLengths[i];
  return lengths;
}();

// For each first letter, where its words start in a sorted list (entry 26: the list's end).
template <std::size_t N>
constexpr std::array<uint8_t, 27> FirstByLetter(const std::string_view (&words)[N]) {
  std::array<uint8_t, 27> first{};
  for (std::size_t letter = 0, k = 0; letter <= 26; ++letter) {
    first[letter] = static_cast<uint8_t>(k);
    while (k < N && words[k][0] - 'a' == static_cast<int>(letter))
      ++k;
  }
  return first;
}
constexpr std::array<uint8_t, 27> kClassicFirst = FirstByLetter(kClassicWords);
constexpr std::array<uint8_t, 27> kObjectPascalFirst = FirstByLetter(kObjectPascalWords);
static_assert(kClassicFirst[26] == std::size(kClassicWords));
static_assert(kObjectPascalFirst[26] == std::size(kObjectPascalWords));

// Whether `lowered`, whose first letter is `letter`, is among the few words of that letter: a
// word is looked for on every identifier, and a short run of length checks beats a search.
template <std::size_t N>
bool AmongLetter(const std::string_view (&words)[N], const std::array<uint8_t, 27>& first,
                 int letter, std::string_view lowered) {
  for (std::size_t k = first[letter]; k < first[letter + 1]; ++k)
    if (words[k] == lowered) return true;
  return false;
}

// Classifies one line; `pos_` walks it left to right and every branch emits what it consumed.
class LineLexer {
 public:
  LineLexer(std::string_view line, TokenSink& sink, ReservedWords reserved)
      : line_(line), sink_(sink), reserved_(reserved) {}

  LexState Run(LexState start) {
    in_asm_ = start.in_asm;
    nested_ = start.nested_comments;
    follows_mode_ = start.follows_mode;
    if (start.comment != OpenComment::kNone) {
      depth_ = std::max<uint32_t>(start.depth, 1);
      if (!ContinueComment(start.comment, 0)) return Open(start.comment);
    }
    while (pos_ < line_.size()) {
      const std::size_t before = pos_;
      if (auto open = StartComment()) return Open(*open);
      if (pos_ != before) continue;  // a comment closed on this line: another may follow
      if (in_asm_) {
        AsmToken();
      } else {
        CodeToken();
      }
    }
    return Open(OpenComment::kNone);
  }

 private:
  char At(std::size_t i) const { return i < line_.size() ? line_[i] : '\0'; }

  // The state the next line starts in, with `comment` open (depth_ deep) or none.
  LexState Open(OpenComment comment) const {
    LexState state;
    state.comment = comment;
    state.in_asm = in_asm_;
    state.depth = comment == OpenComment::kNone ? 0 : depth_;
    state.nested_comments = nested_;
    state.follows_mode = follows_mode_;
    return state;
  }

  void Emit(std::size_t end, SyntaxClass c) {
    end = std::min(end, line_.size());
    if (end <= pos_) return;
    // What is kept of the token is taken before the sink sees it.
    if (c != SyntaxClass::kWhitespace && c != SyntaxClass::kComment) {
      last_class_ = c;
      char_before_last_ = end - pos_ >= 2 ? line_[end - 2] : last_char_;
      last_char_ = line_[end - 1];
    }
    const Token token{pos_, end, c};
    pos_ = end;
    sink_.Add(token);
  }

  // The end of a comment of `kind` whose text goes on at `from` with depth_ comments open: just
  // past the closer that closes the last of them, or npos when it runs past the line's end.
  std::size_t CommentEnd(OpenComment kind, std::size_t from) {
    const bool brace = kind == OpenComment::kBrace;
    if (!nested_) {
      const std::size_t close = line_.find(brace ? "}" : "*)", from);
      return close == std::string_view::npos ? close : close + (brace ? 1 : 2);
    }
    for (std::size_t i = from; i < line_.size();) {
      const char c = line_[i];
      if (brace) {
        if (c == '{') ++depth_;
        if (c == '}' && --depth_ == 0) return i + 1;
        ++i;
      } else if (c == '(' && At(i + 1) == '*') {
        ++depth_;
        i += 2;
      } else if (c == '*' && At(i + 1) == ')') {
        if (--depth_ == 0) return i + 2;
        i += 2;
      } else {
        ++i;
      }
    }
    return std::string_view::npos;
  }

  // Emits the comment of `kind` from pos_, whose text goes on at `from`, up to its end; false
  // when it stays open past the line's end.
  bool ContinueComment(OpenComment kind, std::size_t from) {
    const std::size_t end = CommentEnd(kind, from);
    if (end == std::string_view::npos) {
      Emit(line_.size(), SyntaxClass::kComment);
      return false;
    }
    Emit(end, SyntaxClass::kComment);
    return true;
  }

  // Consumes a comment (or directive) starting at pos_; returns the comment left open when it
  // runs past the line's end.
  std::optional<OpenComment> StartComment() {
    const char c = At(pos_);
    const std::size_t start = pos_;
    if (c == '{') {
      depth_ = 1;
      if (!ContinueComment(OpenComment::kBrace, pos_ + 1)) return OpenComment::kBrace;
      FollowDirective(line_.substr(start + 1, pos_ - start - 2));
    } else if (c == '(' && At(pos_ + 1) == '*') {
      depth_ = 1;
      if (!ContinueComment(OpenComment::kStar, pos_ + 2)) return OpenComment::kStar;
      FollowDirective(line_.substr(start + 2, pos_ - start - 4));
    } else if (c == '/' && At(pos_ + 1) == '/') {
      Emit(line_.size(), SyntaxClass::kComment);
    }
    return std::nullopt;
  }

  // Takes in a directive that changes how comments are read, from the text between a comment's
  // opener and closer. The compiler takes a directive's name right after the "$", and only a
  // mode name it knows, followed by nothing else.
  void FollowDirective(std::string_view body) {
    if (!follows_mode_ || body.empty() || body[0] != '$') return;
    body.remove_prefix(1);
    const std::string_view name = body.substr(0, RunEndIn(body, 0, IsIdentChar));
    const std::size_t arg_begin = RunEndIn(body, name.size(), IsSpace);
    if (arg_begin == name.size()) return;  // no blank between name and argument
    const std::string_view arg =
        body.substr(arg_begin, RunEndIn(body, arg_begin, IsIdentChar) - arg_begin);
    std::string_view rest = body.substr(arg_begin + arg.size());
    while (!rest.empty() && IsSpace(rest.back()))
      rest.remove_suffix(1);
    if (EqualsIgnoringCase(name, "mode")) {
      if (!rest.empty()) return;
      if (std::optional<CompilerMode> mode = CompilerModeNamed(arg)) nested_ = NestsComments(*mode);
    } else if (EqualsIgnoringCase(name, "modeswitch") &&
               EqualsIgnoringCase(arg, "nestedcomments")) {
      rest = rest.substr(RunEndIn(rest, 0, IsSpace));
      if (rest.empty() || rest == "+" || EqualsIgnoringCase(rest, "on")) nested_ = true;
      if (rest == "-" || EqualsIgnoringCase(rest, "off")) nested_ = false;
    }
  }

  template <typename Pred>
  static std::size_t RunEndIn(std::string_view text, std::size_t from, Pred pred) {
    while (from < text.size() && pred(text[from]))
      ++from;
    return from;
  }

  template <typename Pred>
  std::size_t RunEnd(std::size_t from, Pred pred) const {
    return RunEndIn(line_, from, pred);
  }

  void AsmToken() {
    const char c = line_[pos_];
    if (IsSpace(c)) return Emit(RunEnd(pos_, IsSpace), SyntaxClass::kWhitespace);
    // Labels and locals (@@loop, .Lend) are words of their own, so their "end" ends nothing.
    if (c == '@' || c == '.') {
      std::size_t end = RunEnd(pos_, [](char d) { return d == '@' || d == '.'; });
      if (IsIdentChar(At(end))) return Emit(RunEnd(end, IsIdentChar), SyntaxClass::kAssembler);
    }
    if (IsIdentStart(c)) {
      std::size_t end = RunEnd(pos_, IsIdentChar);
      if (EqualsIgnoringCase(line_.substr(pos_, end - pos_), "end")) {
        in_asm_ = false;
        return Emit(end, SyntaxClass::kReservedWord);
      }
      return Emit(end, SyntaxClass::kAssembler);
    }
    if (c == '\'' || c == '"') {
      // Quoted operands are skipped whole so that an "end" inside them ends nothing.
      std::size_t close = line_.find(c, pos_ + 1);
      return Emit(close == std::string_view::npos ? line_.size() : close + 1,
                  SyntaxClass::kAssembler);
    }
    Emit(pos_ + 1, SyntaxClass::kAssembler);
  }

  void CodeToken() {
    const char c = line_[pos_];
    const char next = At(pos_ + 1);
    if (IsSpace(c)) return Emit(RunEnd(pos_, IsSpace), SyntaxClass::kWhitespace);
    if (IsIdentStart(c)) {
      std::size_t end = RunEnd(pos_, IsIdentChar);
      std::string_view word = line_.substr(pos_, end - pos_);
      if (!IsReservedWord(word, reserved_)) return Emit(end, SyntaxClass::kIdentifier);
      if (EqualsIgnoringCase(word, "asm")) in_asm_ = true;
      return Emit(end, SyntaxClass::kReservedWord);
    }
    // &begin: a reserved word (or any name) used as an identifier.
    if (c == '&' && IsIdentStart(next))
      return Emit(RunEnd(pos_ + 1, IsIdentChar), SyntaxClass::kIdentifier);
    if (IsDigit(c)) return Emit(DecimalEnd(pos_), SyntaxClass::kNumber);
    if (std::size_t end = RadixEnd(pos_); end != pos_) return Emit(end, SyntaxClass::kNumber);
    if (c == '\'' || IsCharCode(pos_) || IsCaretCode(pos_))
      return Emit(StringEnd(pos_), SyntaxClass::kString);
    Emit(pos_ + 1, SyntaxClass::kSymbol);
  }

  // $FF, %101 or &17 at i: the end of the number, or i when there is none.
  std::size_t RadixEnd(std::size_t i) const {
    const char digit = At(i + 1);
    switch (At(i)) {
      case '$':
        return IsHexDigit(digit) ? RunEnd(i + 1, IsHexDigit) : i;
      case '%':
        return IsBinaryDigit(digit) ? RunEnd(i + 1, IsBinaryDigit) : i;
      case '&':
        return IsOctalDigit(digit) ? RunEnd(i + 1, IsOctalDigit) : i;
      default:
        return i;
    }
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

  // #13, #$0D, #%1101 or #&15.
  bool IsCharCode(std::size_t i) const {
    return At(i) == '#' && (IsDigit(At(i + 1)) || RadixEnd(i + 1) != i + 1);
  }

  // ^M: a control character, where no pointer can stand: after an assignment, an opening
  // bracket, a comma, a plus or a string, and only one character long. (In a type, ^T is a
  // pointer type, so = and : are not taken.)
  bool IsCaretCode(std::size_t i) const {
    if (At(i) != '^') return false;
    const char code = At(i + 1);
    if (code < '@' || code > 'z' || IsIdentChar(At(i + 2))) return false;
    if (last_class_ == SyntaxClass::kString) return true;
    if (last_class_ != SyntaxClass::kSymbol) return false;
    return last_char_ == '(' || last_char_ == ',' || last_char_ == '+' || last_char_ == '[' ||
           (last_char_ == '=' && char_before_last_ == ':');
  }

  // A string literal is any run of quoted parts and character codes: 'a'#13#10'b'^M. A quoted
  // part left open runs to the end of the line.
  std::size_t StringEnd(std::size_t i) const {
    bool first = true;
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
        i = IsDigit(At(i + 1)) ? RunEnd(i + 1, IsDigit) : RadixEnd(i + 1);
      } else if (At(i) == '^' &&
                 (first ? IsCaretCode(i)
                        : At(i + 1) >= '@' && At(i + 1) <= 'z' && !IsIdentChar(At(i + 2)))) {
        i += 2;
      } else {
        return i;
      }
      first = false;
    }
  }

  std::string_view line_;
  TokenSink& sink_;
  const ReservedWords reserved_;
  std::size_t pos_ = 0;
  bool in_asm_ = false;
  bool nested_ = false;
  bool follows_mode_ = false;
  uint32_t depth_ = 0;  // comments open in the one being read
  // The last token that was no whitespace or comment, for telling ^M from a pointer.
  std::optional<SyntaxClass> last_class_;
  char last_char_ = '\0';
  char char_before_last_ = '\0';
};

class ClassWriter : public TokenSink {
 public:
  explicit ClassWriter(std::span<uint8_t> classes) : classes_(classes) {}
  void Add(const Token& token) override {
    std::fill(classes_.begin() + static_cast<std::ptrdiff_t>(token.begin),
              classes_.begin() + static_cast<std::ptrdiff_t>(token.end),
              static_cast<uint8_t>(token.syntax_class));
  }

 private:
  std::span<uint8_t> classes_;
};

}  // namespace

std::optional<CompilerMode> CompilerModeNamed(std::string_view name) {
  static constexpr std::pair<std::string_view, CompilerMode> kModes[] = {
      {"default", CompilerMode::kFpc},
      {"fpc", CompilerMode::kFpc},
      {"objfpc", CompilerMode::kObjFpc},
      {"delphi", CompilerMode::kDelphi},
      {"delphiunicode", CompilerMode::kDelphiUnicode},
      {"tp", CompilerMode::kTp},
      {"macpas", CompilerMode::kMacPas},
      {"iso", CompilerMode::kIso},
      {"extendedpascal", CompilerMode::kExtendedPascal},
  };
  for (const auto& [known, mode] : kModes)
    if (EqualsIgnoringCase(name, known)) return mode;
  return std::nullopt;
}

bool IsReservedWord(std::string_view word, ReservedWords reserved) {
  if (word.size() < 2 || word.size() > kLongestReservedWord) return false;
  const char first = AsciiLower(word[0]);
  if (first < 'a' || first > 'z') return false;
  const auto& lengths =
      reserved == ReservedWords::kObjectPascal ? kObjectPascalLengths : kClassicLengths;
  if ((lengths[first - 'a'] >> word.size() & 1) == 0) return false;
  std::array<char, kLongestReservedWord> buffer;
  std::transform(word.begin(), word.end(), buffer.begin(), AsciiLower);
  const std::string_view lowered(buffer.data(), word.size());
  const int letter = first - 'a';
  return AmongLetter(kClassicWords, kClassicFirst, letter, lowered) ||
         (reserved == ReservedWords::kObjectPascal &&
          AmongLetter(kObjectPascalWords, kObjectPascalFirst, letter, lowered));
}

LexState TokenizeLine(std::string_view line, LexState start, TokenSink& sink,
                      ReservedWords reserved) {
  return LineLexer(line, sink, reserved).Run(start);
}

LexState TokenizeLine(std::string_view line, LexState start, std::span<uint8_t> classes,
                      ReservedWords reserved) {
  ClassWriter writer(classes.first(line.size()));
  return TokenizeLine(line, start, writer, reserved);
}

}  // namespace pascal
