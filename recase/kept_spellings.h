#pragma once
// Finds the identifiers whose spelling the compiled program can see, so that re-casing leaves
// them as written. Free Pascal matches names without regard to case, but some spellings reach
// the linker, the file system or the running program as they are written:
//
//   kLinkName     a routine or variable that is `external`, `public` or `export` without
//                 `name '...'`, a name in an `exports` clause without `name '...'`, and a
//                 cdecl (cppdecl, mwpascal) routine in a unit's interface, which a library may
//                 export under its declared spelling: the symbol is the spelling. Kept in the
//                 clause and at every header of that routine in the file.
//   kModuleName   the name in the `unit`, `program`, `library` or `package` header (UnitName).
//   kUsedUnit     a unit named in a `uses` clause: the compiler looks for its file by this
//                 spelling (then in lower and upper case), so Unit1.pas is found only as Unit1.
//   kTypeName     a type where it is declared (ClassName, TypeInfo(T)^.Name).
//   kEnumElement  an enumeration element where it is declared (Write, WriteStr, GetEnumName).
//   kPublished    a field, method or property declared in a published section, or in the first
//                 section of a class that may have run-time type information (see below).
//   kRoutineName  in a file that uses %CURRENTROUTINE%, the name at every routine header.
//
// A class's first section (before any visibility word) is published when the class has
// run-time type information, which it inherits: whether an ancestor was compiled with {$M+}
// cannot be known from one file. So the first section is taken as published unless the class
// has no ancestor list or names TObject or TInterfacedObject as its ancestor, while {$M-} (the
// default) is in force; {$M+} / {$TYPEINFO ON} make every class's first section published.
//
// The scan follows declarations only as far as it needs to; conditional compilation is not
// evaluated (every branch is read), so it errs on the side of keeping.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "pascal/pascal_tokenizer.h"

namespace recase {

enum class KeptKind : uint8_t {
  kLinkName,
  kModuleName,
  kUsedUnit,
  kTypeName,
  kEnumElement,
  kPublished,
  kRoutineName,
};
inline constexpr std::size_t kKeptKinds = 7;

// A short name for reports ("link names", "type names", ...).
std::string_view KeptKindName(KeptKind kind);

// One identifier to keep: bytes [begin, end) of the text (an &-name includes its &).
struct KeptSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  KeptKind kind = KeptKind::kTypeName;
  friend bool operator==(const KeptSpan&, const KeptSpan&) = default;
};

// How many spans of each kind, indexed by KeptKind.
using KeptCounts = std::array<std::size_t, kKeptKinds>;

// The identifiers of `text` to keep, in text order, each once (an identifier that is kept for
// several reasons gets the first kind that applies in the list above).
// Comments are read as the compiler reads them in `mode`, following the text's {$mode} directives.
std::vector<KeptSpan> FindKeptSpellings(
    std::string_view text, pascal::ReservedWords reserved = pascal::ReservedWords::kObjectPascal,
    pascal::CompilerMode mode = pascal::CompilerMode::kFpc);

// The same search fed with the tokens of a text that its caller tokenizes anyway, so the text
// is tokenized once: for each line in order (split as ForEachLine splits it, tokenized from the
// state the line before left), StartLine with the line's offset, then its tokens.
class KeptSpellingFinder final : public pascal::TokenSink {
 public:
  explicit KeptSpellingFinder(std::string_view text);
  ~KeptSpellingFinder() override;
  KeptSpellingFinder(const KeptSpellingFinder&) = delete;
  KeptSpellingFinder& operator=(const KeptSpellingFinder&) = delete;

  void StartLine(std::size_t offset);
  void Add(const pascal::Token& token) override {
    // Blanks never matter to the search: a text holds about as many as other tokens.
    if (token.syntax_class != pascal::SyntaxClass::kWhitespace) AddToken(token);
  }
  // After the last line: what FindKeptSpellings gives for the text.
  std::vector<KeptSpan> Finish() const;

 private:
  class Collector;
  void AddToken(const pascal::Token& token);
  std::string_view text_;
  std::unique_ptr<Collector> collector_;  // null for a text too long to search
};

}  // namespace recase
