#pragma once
// Re-casing whole Pascal texts: the engine behind `recase` and its language server.
//
//   RecaseSettings settings;                  // class modes, dictionary, code page, dialect
//   settings.words = &lists;                  // a kase::WordLists, read only, shared by threads
//   TextRecaser recaser(settings);            // one per thread: it holds the matching's tables
//   std::string out = recaser.Recase(text);   // the whole text re-cased
//   std::vector<LineChange> changes = recaser.Changes(text);  // only the lines that change
//   std::string once = RecaseText(text, settings);            // the same, for a single call
//
// Spellings the compiled program can see (kept_spellings.h: link names, unit, type and
// enumeration names, published members, ...) are left as written, unless
// settings.keep_visible_spellings is false; Recase and Changes can count them by kind.
//
// Each line is classed by the Pascal tokenizer (comments and asm blocks carry over from the line
// before; comments nest or not by the compiler mode, as the text's {$mode} directives set it) and
// re-cased by kase's line walk, RecaseLineText, the function service 65h calls, with the whole line
// as the count. A line ends at LF, CR LF or CR; the line ends, and every byte that is not a letter,
// come out as they went in, as does a missing last line end.
//
// Code page: in kUtf8 (the default) only ASCII letters change: the walk runs as in kase and every
// byte above 7Fh is then put back, which is exact because the walk treats all of those bytes as
// non-letters that end a run. In kCp866 the walk's result is kept whole, so the modes U and C
// also upper-case the Cyrillic letters of code page 866 exactly as kase does.
//
// Lines longer than the service's count can say (32767 bytes) are walked in pieces cut where no
// letter run of one class is split; the walk never looks across such a cut, so the result is the
// one a single walk would give. Only a window of a line's classes is held, so re-casing a text
// needs little beyond the text and its re-cased copy, however long its lines.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "casing/class_modes.h"
#include "casing/dictionary/word_lists.h"
#include "casing/recasing/dictionary_matching.h"
#include "pascal/pascal_tokenizer.h"
#include "recase/kept_spellings.h"

namespace recase {

enum class CodePage : uint8_t { kUtf8, kCp866 };

struct RecaseSettings {
  kase::ClassModeTable class_modes = kase::kInitialClassModes;
  // The dictionary for mode D; none means an empty one (every identifier letter upper case).
  const kase::WordLists* words = nullptr;
  CodePage code_page = CodePage::kUtf8;
  pascal::ReservedWords reserved_words = pascal::ReservedWords::kObjectPascal;
  // Leave the spellings that reach the linker or the running program as written.
  bool keep_visible_spellings = true;
  // The mode a text starts in; its {$mode} directives change it from there.
  pascal::CompilerMode mode = pascal::CompilerMode::kFpc;
};

// One line that re-casing changes.
struct LineChange {
  std::size_t line = 0;    // 0-based line number
  std::size_t offset = 0;  // byte offset of the line's first character in the text
  std::string text;        // the line re-cased, without its line end (same length as before)
};

class TextRecaser {
 public:
  explicit TextRecaser(const RecaseSettings& settings);

  // The text re-cased; always the same length as `text`. `kept`, when given, gets how many
  // identifiers of each kind were left as written that re-casing would have changed.
  std::string Recase(std::string_view text, KeptCounts* kept = nullptr);
  // The lines whose re-cased form differs, in order.
  std::vector<LineChange> Changes(std::string_view text, KeptCounts* kept = nullptr);
  // The state a text starts in: the settings' compiler mode, following the text's directives.
  pascal::LexState StartState() const;
  // Re-cases one line in place (no line end in it) that starts in `state`; returns the state the
  // next line starts in. A single line has no context: nothing is kept here.
  pascal::LexState RecaseLine(std::span<uint8_t> line, pascal::LexState state);

 private:
  class LineWalk;
  // Writes the line `source` re-cased to out[0, source.size()), which holds the same bytes and
  // is not `source` itself.
  pascal::LexState RecaseInto(std::string_view source, uint8_t* out, pascal::LexState state);

  const RecaseSettings settings_;
  kase::WordLists no_words_;
  kase::MatchScratch scratch_;
  std::vector<uint8_t> classes_;   // a window of the line's classes, kClassWindow bytes
  std::vector<uint8_t> original_;  // the line RecaseLine changes in place, as it was
};

std::string RecaseText(std::string_view text, const RecaseSettings& settings);

// Calls `line(begin, end, end_of_line_end)` for every line of `text`: [begin, end) is the line
// without its end, [end, end_of_line_end) the line end (empty for a last line without one).
template <typename LineFn>
void ForEachLine(std::string_view text, LineFn line) {
  if (text.empty()) return;
  // The next LF and the next CR, each searched for again only once the lines have passed it:
  // a text with one kind of line end looks for the other once.
  const auto find = [&](char c, std::size_t from) {
    const void* at = std::memchr(text.data() + from, c, text.size() - from);
    return at == nullptr ? text.size()
                         : static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
  };
  std::size_t lf = find('\n', 0);
  std::size_t cr = find('\r', 0);
  std::size_t begin = 0;
  while (begin < text.size()) {
    if (lf < begin) lf = find('\n', begin);
    if (cr < begin) cr = find('\r', begin);
    const std::size_t end = std::min(lf, cr);
    std::size_t next = end;
    if (next < text.size())
      next += text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n' ? 2 : 1;
    line(begin, end, next);
    begin = next;
  }
}

}  // namespace recase
