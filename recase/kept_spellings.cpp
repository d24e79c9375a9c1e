#include "recase/kept_spellings.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

namespace recase {

namespace {

using pascal::SyntaxClass;

constexpr char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

bool ContainsIgnoringCase(std::string_view text, std::string_view lowered_needle) {
  if (text.size() < lowered_needle.size()) return false;
  for (std::size_t i = 0; i + lowered_needle.size() <= text.size(); ++i)
    if (EqualsIgnoringCase(text.substr(i, lowered_needle.size()), lowered_needle)) return true;
  return false;
}

// A name as the compiler compares it: lower case, without the & that escapes a reserved word.
std::string NameKey(std::string_view name) {
  if (!name.empty() && name.front() == '&') name.remove_prefix(1);
  std::string key(name);
  std::transform(key.begin(), key.end(), key.begin(), Lower);
  return key;
}

// Settings in force at a token, from the directives before it.
enum DirectiveFlags : uint8_t {
  kTypeInfoOn = 1,    // {$M+} / {$TYPEINFO ON}
  kCallingCLike = 2,  // {$CALLING CDECL} (or cppdecl, mwpascal)
};

// A word (reserved or not, never &-escaped) equal to `word`, given in lower case.
bool IsWord(SyntaxClass syntax_class, std::string_view text, std::string_view word) {
  return (syntax_class == SyntaxClass::kIdentifier || syntax_class == SyntaxClass::kReservedWord) &&
         EqualsIgnoringCase(text, word);
}

bool IsAnyWord(SyntaxClass syntax_class, std::string_view text,
               std::initializer_list<std::string_view> words) {
  if (syntax_class != SyntaxClass::kIdentifier && syntax_class != SyntaxClass::kReservedWord)
    return false;
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return EqualsIgnoringCase(text, w); });
}

// The words that shape the collector's pass: the statement parts, and what may start an item
// between them. Every identifier and reserved word of a text is looked up once, so the lookup
// turns most words away by their first letter and length alone.
enum class Key : uint8_t {
  kNone,
  kAsm,
  kBegin,
  kCase,
  kClass,
  kConst,
  kConstructor,
  kContains,
  kDestructor,
  kEnd,
  kExports,
  kFinalization,
  kFunction,
  kGeneric,
  kImplementation,
  kInitialization,
  kInterface,
  kLabel,
  kLibrary,
  kOperator,
  kPackage,
  kProcedure,
  kProgram,
  kProperty,
  kRequires,
  kResourcestring,
  kThreadvar,
  kTry,
  kType,
  kUnit,
  kUses,
  kVar,
};

struct KeyWord {
  std::string_view word;  // lower case
  Key key;
};
constexpr KeyWord kKeyWords[] = {
    {"asm", Key::kAsm},
    {"begin", Key::kBegin},
    {"case", Key::kCase},
    {"class", Key::kClass},
    {"const", Key::kConst},
    {"constructor", Key::kConstructor},
    {"contains", Key::kContains},
    {"destructor", Key::kDestructor},
    {"end", Key::kEnd},
    {"exports", Key::kExports},
    {"finalization", Key::kFinalization},
    {"function", Key::kFunction},
    {"generic", Key::kGeneric},
    {"implementation", Key::kImplementation},
    {"initialization", Key::kInitialization},
    {"interface", Key::kInterface},
    {"label", Key::kLabel},
    {"library", Key::kLibrary},
    {"operator", Key::kOperator},
    {"package", Key::kPackage},
    {"procedure", Key::kProcedure},
    {"program", Key::kProgram},
    {"property", Key::kProperty},
    {"requires", Key::kRequires},
    {"resourcestring", Key::kResourcestring},
    {"threadvar", Key::kThreadvar},
    {"try", Key::kTry},
    {"type", Key::kType},
    {"unit", Key::kUnit},
    {"uses", Key::kUses},
    {"var", Key::kVar},
};
constexpr std::size_t kLongestKeyWord = 14;

// For each first letter, the lengths (as bits) of the key words that start with it, and where
// they start in kKeyWords (which is sorted).
struct ByLetter {
  std::array<uint16_t, 26> lengths{};
  std::array<uint8_t, 27> first{};
};
constexpr ByLetter kKeyWordsByLetter = [] {
  ByLetter by_letter;
  for (std::size_t letter = 0, k = 0; letter <= 26; ++letter) {
    by_letter.first[letter] = static_cast<uint8_t>(k);
    for (; k < std::size(kKeyWords) && kKeyWords[k].word[0] - 'a' == static_cast<int>(letter); ++k)
      by_letter.lengths[letter] |= static_cast<uint16_t>(1u << kKeyWords[k].word.size());
  }
  return by_letter;
}();
static_assert(kKeyWordsByLetter.first[26] == std::size(kKeyWords), "kKeyWords is sorted");

// The key word among those of `letter` that `text` (of a length some of them have) is, or kNone.
Key KeyAmongLetter(int letter, std::string_view text) {
  std::array<char, kLongestKeyWord> buffer;
  std::transform(text.begin(), text.end(), buffer.begin(), Lower);
  const std::string_view lowered(buffer.data(), text.size());
  for (std::size_t k = kKeyWordsByLetter.first[letter]; k < kKeyWordsByLetter.first[letter + 1];
       ++k)
    if (kKeyWords[k].word == lowered) return kKeyWords[k].key;
  return Key::kNone;
}

// The key word a token is, or kNone: only identifiers and reserved words (never &-escaped) are.
// Most tokens are turned away here, inline, by their class, first letter and length.
inline Key KeyOf(SyntaxClass syntax_class, std::string_view text) {
  if (syntax_class != SyntaxClass::kIdentifier && syntax_class != SyntaxClass::kReservedWord)
    return Key::kNone;
  if (text.size() < 3 || text.size() > kLongestKeyWord) return Key::kNone;
  const int letter = Lower(text[0]) - 'a';
  if (letter < 0 || letter >= 26 || (kKeyWordsByLetter.lengths[letter] >> text.size() & 1) == 0)
    return Key::kNone;
  return KeyAmongLetter(letter, text);
}

using KeySet = uint64_t;
static_assert(std::size(kKeyWords) < 64);

constexpr KeySet Keys(std::initializer_list<Key> keys) {
  KeySet set = 0;
  for (Key key : keys)
    set |= KeySet{1} << static_cast<unsigned>(key);
  return set;
}
constexpr bool In(Key key, KeySet set) {
  return key != Key::kNone && (set >> static_cast<unsigned>(key) & 1) != 0;
}

constexpr KeySet kRoutineWords =
    Keys({Key::kProcedure, Key::kFunction, Key::kConstructor, Key::kDestructor, Key::kOperator});

bool IsRoutineWord(SyntaxClass syntax_class, std::string_view text) {
  return In(KeyOf(syntax_class, text), kRoutineWords);
}

// Follows a statement part, from begin / asm (through its end) or from initialization /
// finalization (up to the unit's end), one token at a time. Gives up at a word no statement
// holds, so that an unbalanced branch of conditional compilation cannot swallow the
// declarations after it.
class StatementPart {
 public:
  // Whether the word opens a statement part where a declaration could stand.
  static bool Opens(Key key) {
    return In(key, Keys({Key::kBegin, Key::kAsm, Key::kInitialization, Key::kFinalization}));
  }

  // `opener` is the word that Opens the part.
  explicit StatementPart(Key opener)
      : unit_part_(opener == Key::kInitialization || opener == Key::kFinalization),
        depth_(unit_part_ ? 0 : 1) {}

  enum class Step : uint8_t {
    kInside,     // the token is part of it, and more follows
    kEndsWith,   // the token is its last
    kEndsBefore  // the token is no part of it
  };

  // The next token after the opener (or after the last kInside), as KeyOf gives it.
  Step Next(Key key) {
    static constexpr KeySet kOpensInner = Keys({Key::kBegin, Key::kAsm, Key::kCase, Key::kTry});
    static constexpr KeySet kEndsPart =
        kRoutineWords |
        Keys({Key::kType, Key::kVar, Key::kThreadvar, Key::kConst, Key::kResourcestring,
              Key::kLabel, Key::kImplementation, Key::kInitialization, Key::kFinalization,
              Key::kExports, Key::kUses, Key::kProperty});
    if (key == Key::kNone) return Step::kInside;
    if (In(key, kOpensInner)) {
      ++depth_;
      return Step::kInside;
    }
    if (key == Key::kEnd) {
      if (depth_ == 0) return Step::kEndsBefore;
      return --depth_ == 0 ? Step::kEndsWith : Step::kInside;
    }
    if (In(key, kEndsPart)) return Step::kEndsBefore;
    return Step::kInside;
  }

 private:
  bool unit_part_;
  int depth_;
};

// Whether the word may start something the scan reads between declarations and statement parts
// (a section, a clause, a routine header, a statement part): any other token there is passed.
bool StartsTopLevelItem(Key key) {
  static constexpr KeySet kStarts =
      kRoutineWords |
      Keys({Key::kUses, Key::kContains, Key::kRequires, Key::kType, Key::kVar, Key::kThreadvar,
            Key::kConst, Key::kResourcestring, Key::kLabel, Key::kExports, Key::kClass,
            Key::kGeneric, Key::kBegin, Key::kAsm, Key::kInitialization, Key::kFinalization,
            Key::kInterface, Key::kImplementation});
  return In(key, kStarts);
}

// A token the scan reads, in 8 bytes: a text holds millions of them.
struct Tok {
  uint64_t begin : 40;
  uint64_t length : 16;  // kLongToken: the end is in the list of long tokens
  uint64_t syntax_class : 4;
  uint64_t flags : 4;
};
static_assert(sizeof(Tok) == 8);

// Offsets are held in 40 bits: a text of a terabyte or more is not read.
constexpr std::size_t kLongestText = std::size_t{1} << 40;
constexpr uint64_t kLongToken = 0xFFFF;

// The tokens, in blocks that are never moved: growing does not need the old and the new
// storage at once, as one vector would.
class TokenList {
 public:
  std::size_t size() const { return size_; }

  void Add(std::size_t begin, std::size_t end, SyntaxClass syntax_class, uint8_t flags) {
    if (size_ % kBlockTokens == 0) blocks_.push_back(std::make_unique<Tok[]>(kBlockTokens));
    const std::size_t length = end - begin;
    if (length >= kLongToken) long_ends_.push_back({size_, end});
    blocks_.back()[size_ % kBlockTokens] = {begin, std::min<uint64_t>(length, kLongToken),
                                            static_cast<uint64_t>(syntax_class), flags};
    ++size_;
  }

  std::size_t Begin(std::size_t i) const { return At(i).begin; }
  std::size_t End(std::size_t i) const {
    const Tok& tok = At(i);
    if (tok.length != kLongToken) return tok.begin + tok.length;
    const auto found =
        std::lower_bound(long_ends_.begin(), long_ends_.end(), i,
                         [](const LongEnd& e, std::size_t t) { return e.token < t; });
    return found->end;
  }
  SyntaxClass Class(std::size_t i) const { return static_cast<SyntaxClass>(At(i).syntax_class); }
  uint8_t Flags(std::size_t i) const { return static_cast<uint8_t>(At(i).flags); }

 private:
  static constexpr std::size_t kBlockTokens = 4096;
  struct LongEnd {
    std::size_t token;
    std::size_t end;
  };
  const Tok& At(std::size_t i) const { return blocks_[i / kBlockTokens][i % kBlockTokens]; }

  std::vector<std::unique_ptr<Tok[]>> blocks_;
  std::vector<LongEnd> long_ends_;  // in token order
  std::size_t size_ = 0;
};

// The tokens of a whole text that the scan reads (no blanks, comments or assembler), and what
// the compiler directives among the comments say. A statement part holds no declarations: of
// it only its first and last words are stored, which the scan skips as it would the whole. Nor
// is what the scan passes between declarations stored: from the start of a text that is no
// module, and after a statement part, up to a word that StartsTopLevelItem (a file of bare
// statements, as an include file may be, is held in little more than its statement parts).
class TokenCollector : public pascal::TokenSink {
 public:
  explicit TokenCollector(std::string_view text) : text_(text) {}

  void StartLine(std::size_t offset) { offset_ = offset; }

  void Add(const pascal::Token& token) override {
    const std::size_t begin = offset_ + token.begin;
    const std::size_t end = offset_ + token.end;
    const SyntaxClass syntax_class = token.syntax_class;
    switch (syntax_class) {
      case SyntaxClass::kWhitespace:
      case SyntaxClass::kAssembler:
        return;
      case SyntaxClass::kComment:
        Directive(text_.substr(begin, end - begin));
        return;
      default:
        break;
    }
    const Key key = KeyOf(syntax_class, text_.substr(begin, end - begin));
    if (part_) {
      switch (part_->Next(key)) {
        case StatementPart::Step::kInside:
          return;
        case StatementPart::Step::kEndsWith:
          part_.reset();
          tokens_.Add(begin, end, syntax_class, flags_);
          between_ = true;
          return;
        case StatementPart::Step::kEndsBefore:
          part_.reset();  // the token starts what follows the part
          break;
      }
    }
    if (first_) {
      first_ = false;
      between_ = !In(key, Keys({Key::kUnit, Key::kProgram, Key::kLibrary, Key::kPackage}));
    }
    if (between_) {
      if (!StartsTopLevelItem(key)) return;
      between_ = false;
    }
    tokens_.Add(begin, end, syntax_class, flags_);
    if (StatementPart::Opens(key)) part_.emplace(key);
  }

  const TokenList& tokens() const { return tokens_; }
  bool uses_current_routine() const { return uses_current_routine_; }

 private:
  // Reads the switches the scan cares about from a comment that is a directive. A comment
  // running over several lines comes in one piece per line; only a first piece starts with $.
  void Directive(std::string_view comment) {
    if (comment.starts_with("{$")) {
      comment.remove_prefix(2);
    } else if (comment.starts_with("(*$")) {
      comment.remove_prefix(3);
    } else {
      return;
    }
    if (ContainsIgnoringCase(comment, "%currentroutine%")) uses_current_routine_ = true;
    // Short switches may come several to a comment: {$H+,M+}.
    std::size_t item_begin = 0;
    while (item_begin <= comment.size()) {
      std::size_t item_end = comment.find(',', item_begin);
      if (item_end == std::string_view::npos) item_end = comment.size();
      Switch(comment.substr(item_begin, item_end - item_begin));
      item_begin = item_end + 1;
    }
  }

  void Switch(std::string_view item) {
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
      item.remove_prefix(1);
    std::size_t name_end = 0;
    while (
        name_end < item.size() &&
        ((Lower(item[name_end]) >= 'a' && Lower(item[name_end]) <= 'z') || item[name_end] == '_'))
      ++name_end;
    const std::string_view name = item.substr(0, name_end);
    std::string_view value = item.substr(name_end);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    auto set = [&](uint8_t flag, bool on) {
      flags_ = static_cast<uint8_t>(on ? flags_ | flag : flags_ & ~flag);
    };
    if (EqualsIgnoringCase(name, "m") && !value.empty() && (value[0] == '+' || value[0] == '-')) {
      set(kTypeInfoOn, value[0] == '+');
    } else if (EqualsIgnoringCase(name, "typeinfo")) {
      if (value.size() >= 2 && EqualsIgnoringCase(value.substr(0, 2), "on")) set(kTypeInfoOn, true);
      if (value.size() >= 3 && EqualsIgnoringCase(value.substr(0, 3), "off"))
        set(kTypeInfoOn, false);
    } else if (EqualsIgnoringCase(name, "calling")) {
      std::size_t word_end = 0;
      while (word_end < value.size() && Lower(value[word_end]) >= 'a' &&
             Lower(value[word_end]) <= 'z')
        ++word_end;
      const std::string_view convention = value.substr(0, word_end);
      set(kCallingCLike, EqualsIgnoringCase(convention, "cdecl") ||
                             EqualsIgnoringCase(convention, "cppdecl") ||
                             EqualsIgnoringCase(convention, "mwpascal"));
    }
  }

  std::string_view text_;
  std::size_t offset_ = 0;
  uint8_t flags_ = 0;
  bool uses_current_routine_ = false;
  std::optional<StatementPart> part_;  // the statement part the tokens are in, if any
  bool first_ = true;                  // no token has come yet
  bool between_ = false;               // between declarations and statement parts
  TokenList tokens_;
};

// Where a declaration stands, for what its directives may mean.
enum class Place : uint8_t { kTopLevel, kStructure };

// The words that may follow a routine header (or a variable) as directives, lower case, sorted.
constexpr std::string_view kDirectives[] = {"abstract",      "alias",          "assembler",
                                            "cdecl",         "compilerproc",   "cppdecl",
                                            "cvar",          "deprecated",     "dispid",
                                            "dynamic",       "enumerator",     "experimental",
                                            "export",        "external",       "far",
                                            "far16",         "final",          "forward",
                                            "hardfloat",     "inline",         "internconst",
                                            "internproc",    "interrupt",      "iocheck",
                                            "library",       "local",          "message",
                                            "ms_abi_cdecl",  "ms_abi_default", "mwpascal",
                                            "near",          "noinline",       "noreturn",
                                            "nostackframe",  "oldfpccall",     "overload",
                                            "override",      "pascal",         "platform",
                                            "public",        "register",       "reintroduce",
                                            "rtlproc",       "safecall",       "saveregisters",
                                            "softfloat",     "static",         "stdcall",
                                            "syscall",       "sysv_abi_cdecl", "sysv_abi_default",
                                            "unimplemented", "varargs",        "vectorcall",
                                            "virtual",       "weakexternal",   "winapi"};

bool IsDirectiveWord(std::string_view word) {
  if (word.size() > 16) return false;
  return std::binary_search(std::begin(kDirectives), std::end(kDirectives), NameKey(word));
}

// A routine header seen in the text: where its name is and what it is called.
struct Header {
  std::size_t token = 0;
  std::string key;
  bool plain = false;  // neither a method nor qualified: a routine whose symbol a name may give
};

class Scanner {
 public:
  Scanner(std::string_view text, const TokenList& tokens, bool uses_current_routine)
      : text_(text), tokens_(tokens), uses_current_routine_(uses_current_routine) {}

  std::vector<KeptSpan> Run() {
    ModuleHeader();
    while (i_ < tokens_.size()) {
      const std::size_t before = i_;
      TopLevelStep();
      if (i_ == before) ++i_;
    }
    for (const Header& header : headers_) {
      if (header.plain && link_names_.contains(header.key)) Keep(header.token, KeptKind::kLinkName);
      if (uses_current_routine_) Keep(header.token, KeptKind::kRoutineName);
    }
    // Each token once, in text order, with the first kind that applies.
    std::sort(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) {
      return a.token != b.token ? a.token < b.token : a.kind < b.kind;
    });
    std::vector<KeptSpan> spans;
    for (std::size_t k = 0; k < kept_.size(); ++k)
      if (k == 0 || kept_[k].token != kept_[k - 1].token)
        spans.push_back(
            {tokens_.Begin(kept_[k].token), tokens_.End(kept_[k].token), kept_[k].kind});
    return spans;
  }

 private:
  // ---- looking at tokens ----

  bool In(std::size_t i) const { return i < tokens_.size(); }
  std::string_view Text(std::size_t i) const {
    return text_.substr(tokens_.Begin(i), tokens_.End(i) - tokens_.Begin(i));
  }
  bool Word(std::size_t i, std::string_view word) const {
    return In(i) && IsWord(tokens_.Class(i), Text(i), word);
  }
  bool AnyWord(std::size_t i, std::initializer_list<std::string_view> words) const {
    return In(i) && IsAnyWord(tokens_.Class(i), Text(i), words);
  }
  bool Symbol(std::size_t i, char c) const {
    return In(i) && tokens_.Class(i) == SyntaxClass::kSymbol &&
           tokens_.End(i) - tokens_.Begin(i) == 1 && text_[tokens_.Begin(i)] == c;
  }
  bool Identifier(std::size_t i) const {
    return In(i) && tokens_.Class(i) == SyntaxClass::kIdentifier;
  }
  bool RoutineWord(std::size_t i) const {
    return In(i) && IsRoutineWord(tokens_.Class(i), Text(i));
  }
  Key KeyAt(std::size_t i) const { return KeyOf(tokens_.Class(i), Text(i)); }

  void Keep(std::size_t i, KeptKind kind) { kept_.push_back({i, kind}); }

  // ---- skipping ----

  // From an opening ( [ or < at i: the index after its partner (or the end).
  std::size_t AfterBrackets(std::size_t i) const {
    const char open = text_[tokens_.Begin(i)];
    const char close = open == '(' ? ')' : open == '[' ? ']' : '>';
    int depth = 0;
    for (; In(i); ++i) {
      if (Symbol(i, open)) ++depth;
      if (Symbol(i, close) && --depth == 0) return i + 1;
      // A runaway < (a comparison, not type parameters) stops where a declaration would.
      if (open == '<' && (Symbol(i, ';') || Symbol(i, '='))) return i;
    }
    return i;
  }

  // Moves to the next token at bracket depth 0 that is one of `stops` (a symbol character) or
  // `end`, without consuming it.
  void SkipTo(std::string_view stops, bool stop_at_end = true) {
    while (In(i_)) {
      if (Symbol(i_, '(') || Symbol(i_, '[')) {
        i_ = AfterBrackets(i_);
        continue;
      }
      if (tokens_.Class(i_) == SyntaxClass::kSymbol && Text(i_).size() == 1 &&
          stops.find(Text(i_)[0]) != std::string_view::npos)
        return;
      if (stop_at_end && Word(i_, "end")) return;
      ++i_;
    }
  }
  void SkipPast(char stop) {
    SkipTo(std::string_view(&stop, 1));
    if (Symbol(i_, stop)) ++i_;
  }

  // A statement part at i_, through its end (the collector stored only its first and last words).
  void SkipStatements() {
    StatementPart part(KeyAt(i_));
    for (++i_; In(i_); ++i_) {
      switch (part.Next(KeyAt(i_))) {
        case StatementPart::Step::kInside:
          continue;
        case StatementPart::Step::kEndsWith:
          ++i_;
          return;
        case StatementPart::Step::kEndsBefore:
          return;
      }
    }
  }

  // ---- the file ----

  void ModuleHeader() {
    if (!AnyWord(0, {"unit", "program", "library", "package"})) return;
    is_unit_ = Word(0, "unit");
    i_ = 1;
    KeepDottedName(KeptKind::kModuleName);
    SkipPast(';');
  }

  // A name such as A.B.C at i_, each part kept.
  void KeepDottedName(KeptKind kind) {
    while (Identifier(i_)) {
      Keep(i_, kind);
      ++i_;
      if (!Symbol(i_, '.') || !Identifier(i_ + 1)) return;
      ++i_;
    }
  }

  void TopLevelStep() {
    if (!In(i_) || !StartsTopLevelItem(KeyAt(i_))) {
      ++i_;
      return;
    }
    if (AnyWord(i_, {"uses", "contains", "requires"})) {
      ++i_;
      UsesClause();
    } else if (Word(i_, "type")) {
      ++i_;
      TypeSection(Place::kTopLevel);
    } else if (AnyWord(i_, {"var", "threadvar"})) {
      ++i_;
      VarSection();
    } else if (AnyWord(i_, {"const", "resourcestring"})) {
      ++i_;
      ConstSection(Place::kTopLevel);
    } else if (Word(i_, "label")) {
      SkipPast(';');
    } else if (Word(i_, "exports")) {
      ++i_;
      ExportsClause();
    } else if (AnyWord(i_, {"class", "generic"}) && RoutineWord(i_ + 1)) {
      ++i_;
    } else if (RoutineWord(i_)) {
      RoutineHeader(Place::kTopLevel, false);
    } else if (AnyWord(i_, {"begin", "asm", "initialization", "finalization"})) {
      SkipStatements();
    } else if (Word(i_, "interface")) {
      in_interface_ = true;
      ++i_;
    } else if (Word(i_, "implementation")) {
      in_interface_ = false;
      ++i_;
    } else {
      ++i_;
    }
  }

  void UsesClause() {
    while (In(i_)) {
      if (Identifier(i_)) {
        KeepDottedName(KeptKind::kUsedUnit);
      } else if (Word(i_, "in")) {
        ++i_;
        SkipTo(",;");
      } else if (Symbol(i_, ',')) {
        ++i_;
      } else {
        if (Symbol(i_, ';')) ++i_;
        return;
      }
    }
  }

  void ExportsClause() {
    while (In(i_)) {
      const std::size_t first = i_;
      std::size_t last = i_;
      while (Identifier(i_)) {
        last = i_++;
        if (!Symbol(i_, '.') || !Identifier(i_ + 1)) break;
        ++i_;
      }
      if (i_ == first) return;  // not an entry: the clause is over
      bool named = false;
      while (In(i_) && !Symbol(i_, ',') && !Symbol(i_, ';')) {
        named |= Word(i_, "name");
        if (Symbol(i_, '(')) {
          i_ = AfterBrackets(i_);
        } else {
          ++i_;
        }
      }
      if (!named) {
        for (std::size_t t = first; t <= last; ++t)
          if (Identifier(t)) Keep(t, KeptKind::kLinkName);
        link_names_.insert(NameKey(Text(last)));
      }
      if (!Symbol(i_, ',')) {
        if (Symbol(i_, ';')) ++i_;
        return;
      }
      ++i_;
    }
  }

  // Where a section of declarations ends: a word that starts another part.
  bool SectionEnd(std::size_t i, Place place) const {
    if (RoutineWord(i) ||
        AnyWord(i, {"type", "var", "threadvar", "const", "resourcestring", "label", "uses",
                    "exports", "begin", "asm", "implementation", "interface", "initialization",
                    "finalization", "end", "class", "property"}))
      return true;
    if (Word(i, "generic") && RoutineWord(i + 1)) return true;
    return place == Place::kStructure && VisibilityWord(i);
  }

  bool VisibilityWord(std::size_t i) const {
    return AnyWord(i, {"private", "protected", "public", "published", "strict", "automated"});
  }

  void TypeSection(Place place) {
    while (In(i_) && !SectionEnd(i_, place)) {
      if (!TypeDeclaration()) ++i_;
    }
  }

  // [generic] Name [<...>] = type ;
  bool TypeDeclaration() {
    std::size_t i = i_;
    if (Word(i, "generic") && Identifier(i + 1)) ++i;
    if (!Identifier(i)) return false;
    const std::size_t name = i++;
    if (Symbol(i, '<')) i = AfterBrackets(i);
    if (!Symbol(i, '=')) return false;
    Keep(name, KeptKind::kTypeName);
    i_ = i + 1;
    TypeExpression();
    if (Symbol(i_, ';')) ++i_;
    return true;
  }

  void VarSection() {
    while (In(i_) && !SectionEnd(i_, Place::kTopLevel)) {
      const std::size_t first = i_;
      if (!NameList()) {
        ++i_;
        continue;
      }
      const std::size_t last = i_ - 2;  // the names end before the colon
      TypeExpression();
      SkipPast(';');
      if (VariableDirectives()) {
        for (std::size_t t = first; t <= last; ++t)
          if (Identifier(t)) Keep(t, KeptKind::kLinkName);
      }
    }
  }

  // Name {, Name} : at i_; true (and i_ after the colon) when that is what stands there.
  bool NameList() {
    std::size_t i = i_;
    while (Identifier(i)) {
      if (Symbol(i + 1, ':') && !Symbol(i + 2, '=')) {
        i_ = i + 2;
        return true;
      }
      if (!Symbol(i + 1, ',')) return false;
      i += 2;
    }
    return false;
  }

  // cvar; external; public; ... after a variable. True when the variable's symbol is its
  // spelling: external, public or export without a name.
  bool VariableDirectives() {
    bool linked = false;
    while (AnyWord(i_, {"cvar", "external", "public", "export", "weakexternal", "deprecated",
                        "platform", "experimental", "unimplemented", "library"}) &&
           !Symbol(i_ + 1, ':')) {
      const bool link = AnyWord(i_, {"external", "public", "export", "weakexternal"});
      const bool named = SkipDirective();
      linked |= link && !named;
    }
    return linked;
  }

  // One directive from i_ through its ';'; true when `name` stands in it.
  bool SkipDirective() {
    bool named = false;
    while (In(i_) && !Symbol(i_, ';')) {
      named |= Word(i_, "name");
      if (Symbol(i_, '(') || Symbol(i_, '[')) {
        i_ = AfterBrackets(i_);
      } else {
        ++i_;
      }
    }
    if (In(i_)) ++i_;
    return named;
  }

  void ConstSection(Place place) {
    while (In(i_) && !SectionEnd(i_, place)) {
      if (Identifier(i_) && Symbol(i_ + 1, ':') && !Symbol(i_ + 2, '=')) {
        i_ += 2;
        TypeExpression();
        SkipPast(';');
      } else if (Identifier(i_) && Symbol(i_ + 1, '=')) {
        SkipPast(';');
      } else {
        ++i_;
      }
    }
  }

  // Types nest (records in records, set of set of ...): a text that nests them deeper than any
  // real code is skipped over rather than followed, so that the stack stays small.
  static constexpr int kDeepestNesting = 200;
  struct Nesting {
    explicit Nesting(int& depth) : depth_(depth) { ++depth_; }
    ~Nesting() { --depth_; }
    bool too_deep() const { return depth_ > kDeepestNesting; }
    int& depth_;
  };

  // A type, from i_ up to (not through) what follows it at depth 0: ; = ) or end.
  void TypeExpression() {
    const Nesting nesting(nesting_);
    if (nesting.too_deep()) return SkipTo(";=)");
    while (AnyWord(i_, {"packed", "bitpacked", "type"}))
      ++i_;
    if (Symbol(i_, '(')) return EnumerationElements();
    // record helper for T, type helper for T: members, none of them published.
    if (Word(i_, "record") && Word(i_ + 1, "helper")) ++i_;
    if (Word(i_, "helper") && Word(i_ + 1, "for")) {
      ++i_;
      SkipHelpedType();
      return StructureBody(false);
    }
    if (Word(i_, "record")) {
      ++i_;
      return StructureBody(false);
    }
    if (AnyWord(i_, {"object", "class", "objcclass", "cppclass", "objccategory"}))
      return ClassType();
    if (AnyWord(i_, {"interface", "dispinterface", "objcprotocol"})) return InterfaceType();
    if (Word(i_, "set") && Word(i_ + 1, "of")) {
      i_ += 2;
      return TypeExpression();
    }
    if (Word(i_, "array")) {
      ++i_;
      if (Symbol(i_, '[')) i_ = AfterBrackets(i_);
      if (Word(i_, "of")) {
        ++i_;
        TypeExpression();
      }
      return;
    }
    SkipTo(";=)");
  }

  void EnumerationElements() {
    ++i_;  // (
    while (In(i_)) {
      if (Identifier(i_)) Keep(i_, KeptKind::kEnumElement);
      SkipTo(",);");
      if (!Symbol(i_, ',')) break;
      ++i_;
    }
    if (Symbol(i_, ')')) ++i_;
  }

  // class / object (and their kin) from the word on.
  void ClassType() {
    const bool is_object = Word(i_, "object");
    const bool type_info = (tokens_.Flags(i_) & kTypeInfoOn) != 0;
    ++i_;
    if (Word(i_, "of") || Symbol(i_, ';')) return SkipTo(";=)");  // class of T; a forward class
    bool helper = false;
    while (AnyWord(i_, {"sealed", "abstract", "external"}))
      ++i_;
    if (Word(i_, "helper")) {
      helper = true;
      ++i_;
    }
    bool ancestors = false;
    bool plain_ancestor = false;  // TObject or TInterfacedObject: no type information from it
    if (Symbol(i_, '(')) {
      ancestors = true;
      std::size_t last = i_ + 1;
      for (std::size_t t = i_ + 1; Identifier(t) || Word(t, "specialize") || Symbol(t, '.'); ++t)
        if (Identifier(t)) last = t;
      plain_ancestor = Identifier(last) && (EqualsIgnoringCase(Text(last), "tobject") ||
                                            EqualsIgnoringCase(Text(last), "tinterfacedobject"));
      i_ = AfterBrackets(i_);
    }
    if (helper && Word(i_, "for")) SkipHelpedType();
    if (Symbol(i_, ';')) return;  // TFoo = class(TBar); holds no members
    const bool published = !helper && !is_object && (type_info || (ancestors && !plain_ancestor));
    StructureBody(published);
  }

  // for T: the type a helper extends, a dotted name, perhaps with type arguments.
  void SkipHelpedType() {
    ++i_;
    while (Identifier(i_) || Symbol(i_, '.') || Word(i_, "specialize"))
      ++i_;
    if (Symbol(i_, '<')) i_ = AfterBrackets(i_);
  }

  void InterfaceType() {
    ++i_;
    if (Symbol(i_, ';')) return;  // a forward interface
    if (Symbol(i_, '(')) i_ = AfterBrackets(i_);
    if (Symbol(i_, ';')) return;
    StructureBody(false);
  }

  // The members of a record, object, class or interface, through its end. `published`: the
  // members before any visibility word are published.
  void StructureBody(bool published) {
    bool class_fields = false;  // after `class var`: static fields, in no field table
    while (In(i_)) {
      if (Word(i_, "end")) {
        ++i_;
        return;
      }
      if (!Identifier(i_) || VisibilityWord(i_)) class_fields = false;
      if (Word(i_, "class") && Word(i_ + 1, "var")) {
        class_fields = true;
        i_ += 2;
        continue;
      }
      if (VisibilityWord(i_)) {
        if (Word(i_, "strict")) ++i_;
        published = Word(i_, "published");
        ++i_;
      } else if (Word(i_, "case")) {
        VariantPart();
      } else if (Word(i_, "type")) {
        ++i_;
        TypeSection(Place::kStructure);
      } else if (Word(i_, "const")) {
        ++i_;
        ConstSection(Place::kStructure);
      } else if (AnyWord(i_, {"var", "threadvar"})) {
        ++i_;
      } else if (AnyWord(i_, {"class", "generic"})) {
        ++i_;  // class var, class procedure, class property, generic procedure
      } else if (RoutineWord(i_)) {
        RoutineHeader(Place::kStructure, published);
      } else if (Word(i_, "property")) {
        ++i_;
        if (Identifier(i_) && published) Keep(i_, KeptKind::kPublished);
        SkipPast(';');
        if (Word(i_, "default") && Symbol(i_ + 1, ';')) i_ += 2;
      } else if (Symbol(i_, '[')) {
        i_ = AfterBrackets(i_);
      } else if (Identifier(i_)) {
        Fields(published && !class_fields);
      } else {
        ++i_;
      }
    }
  }

  // Name {, Name} : type ; at i_.
  void Fields(bool published) {
    const std::size_t first = i_;
    if (!NameList()) {
      ++i_;
      return;
    }
    if (published)
      for (std::size_t t = first; t + 1 < i_; ++t)
        if (Identifier(t)) Keep(t, KeptKind::kPublished);
    TypeExpression();
    if (Symbol(i_, ';')) ++i_;
  }

  // case [Tag:] Type of  Label: (fields); ... up to the record's end or the ) around it.
  void VariantPart() {
    const Nesting nesting(nesting_);
    ++i_;
    if (nesting.too_deep()) return SkipTo(")");
    if (Identifier(i_) && Symbol(i_ + 1, ':')) {
      i_ += 2;
      if (Symbol(i_, '(')) EnumerationElements();
    }
    while (In(i_) && !Word(i_, "of") && !Word(i_, "end"))
      ++i_;
    if (Word(i_, "of")) ++i_;
    while (In(i_) && !Word(i_, "end") && !Symbol(i_, ')')) {
      SkipTo(":(", true);
      if (Symbol(i_, ':')) ++i_;
      if (!Symbol(i_, '(')) continue;
      ++i_;
      while (In(i_) && !Symbol(i_, ')') && !Word(i_, "end")) {
        if (Word(i_, "case")) {
          VariantPart();
        } else if (Identifier(i_)) {
          Fields(false);
        } else {
          ++i_;
        }
      }
      if (Symbol(i_, ')')) ++i_;
      if (Symbol(i_, ';')) ++i_;
    }
  }

  // procedure / function / constructor / destructor / operator at i_, its name, parameters,
  // result and directives.
  void RoutineHeader(Place place, bool published) {
    const bool c_like_default = (tokens_.Flags(i_) & kCallingCLike) != 0;
    ++i_;
    std::size_t name = tokens_.size();
    std::size_t parts = 0;
    while (Identifier(i_)) {
      name = i_++;
      ++parts;
      if (Symbol(i_, '<')) i_ = AfterBrackets(i_);
      if (!Symbol(i_, '.') || !Identifier(i_ + 1)) break;
      ++i_;
    }
    SkipPast(';');
    bool linked = false;
    bool c_like = c_like_default;
    for (;;) {
      if (Symbol(i_, '[')) {
        // [public, alias: 'x'] and the like.
        const std::size_t close = AfterBrackets(i_);
        bool is_public = false;
        bool named = false;
        for (std::size_t t = i_; t < close; ++t) {
          is_public |= Word(t, "public");
          named |= Word(t, "alias") || Word(t, "name");
        }
        linked |= is_public && !named;
        i_ = close;
        if (Symbol(i_, ';')) ++i_;
        continue;
      }
      if (!In(i_) || tokens_.Class(i_) == SyntaxClass::kString || Text(i_).starts_with('&') ||
          !IsDirectiveWord(Text(i_)) || Symbol(i_ + 1, ':') || Symbol(i_ + 1, ','))
        break;
      if (place == Place::kStructure && Word(i_, "public")) break;  // a visibility word there
      const bool symbol_directive =
          AnyWord(i_, {"external", "weakexternal"}) ||
          (place == Place::kTopLevel && AnyWord(i_, {"public", "export"}));
      c_like |= AnyWord(i_, {"cdecl", "cppdecl", "mwpascal"});
      const bool named = SkipDirective();
      linked |= symbol_directive && !named;
    }
    if (name == tokens_.size()) return;  // an operator
    const bool plain = place == Place::kTopLevel && parts == 1;
    if (published) Keep(name, KeptKind::kPublished);
    headers_.push_back({name, NameKey(Text(name)), plain});
    if (plain && (linked || (is_unit_ && in_interface_ && c_like)))
      link_names_.insert(NameKey(Text(name)));
  }

  std::string_view text_;
  const TokenList& tokens_;
  const bool uses_current_routine_;
  std::size_t i_ = 0;
  bool is_unit_ = false;
  bool in_interface_ = false;
  int nesting_ = 0;
  struct Kept {
    std::size_t token;
    KeptKind kind;
  };
  std::vector<Kept> kept_;  // a token may be kept more than once: the first kind wins
  std::vector<Header> headers_;
  std::unordered_set<std::string> link_names_;
};

}  // namespace

std::string_view KeptKindName(KeptKind kind) {
  switch (kind) {
    case KeptKind::kLinkName:
      return "link names";
    case KeptKind::kModuleName:
      return "module names";
    case KeptKind::kUsedUnit:
      return "used units";
    case KeptKind::kTypeName:
      return "type names";
    case KeptKind::kEnumElement:
      return "enumeration elements";
    case KeptKind::kPublished:
      return "published names";
    case KeptKind::kRoutineName:
      return "routine names";
  }
  return "?";
}

class KeptSpellingFinder::Collector final : public TokenCollector {
 public:
  using TokenCollector::TokenCollector;
};

KeptSpellingFinder::KeptSpellingFinder(std::string_view text) : text_(text) {
  if (text.size() < kLongestText) collector_ = std::make_unique<Collector>(text);
}

KeptSpellingFinder::~KeptSpellingFinder() = default;

void KeptSpellingFinder::StartLine(std::size_t offset) {
  if (collector_) collector_->StartLine(offset);
}

void KeptSpellingFinder::AddToken(const pascal::Token& token) {
  if (collector_) collector_->Add(token);
}

std::vector<KeptSpan> KeptSpellingFinder::Finish() const {
  if (!collector_) return {};
  return Scanner(text_, collector_->tokens(), collector_->uses_current_routine()).Run();
}

std::vector<KeptSpan> FindKeptSpellings(std::string_view text, pascal::ReservedWords reserved,
                                        pascal::CompilerMode mode) {
  KeptSpellingFinder finder(text);
  pascal::LexState state = pascal::LexState::StartOfFile(mode);
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = begin;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r')
      ++end;
    finder.StartLine(begin);
    state = pascal::TokenizeLine(text.substr(begin, end - begin), state, finder, reserved);
    // Lines end at LF, CR LF or CR, as the re-casing counts them.
    if (end < text.size())
      end += text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
    begin = end;
  }
  return finder.Finish();
}

}  // namespace recase
