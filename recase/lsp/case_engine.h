#pragma once
// What the language server needs of the case engine: re-case lines of a Pascal text as the
// file-level rewrite does, and change the dictionary the way the word popup does. The server
// knows nothing of tokenizers, class modes or word lists beyond this.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace recase::lsp {

// The tokenizer's state at the start of a line, opaque to the server (comments and assembler
// blocks run across lines). A text starts in state 0.
using LineState = uint64_t;

enum class WordChangeStatus {
  kChanged,     // the dictionary changed and the word file was rewritten
  kUnchanged,   // nothing to do: the word was already there in that spelling, or was not there
  kNotAWord,    // not 2 to 64 letters A to Z
  kListFull,    // the words of that length already fill their list
  kSaveFailed,  // the word file could not be written; the dictionary is as it was
};

struct WordChange {
  WordChangeStatus status = WordChangeStatus::kUnchanged;
  std::string detail;  // where the words went, or why not
};

class CaseEngine {
 public:
  virtual ~CaseEngine() = default;

  // Re-cases `line` (its bytes without the line end) in place, starting in `state`; only the
  // case of letters changes. Returns the state the next line starts in.
  virtual LineState RecaseLine(std::string& line, LineState state) = 0;
  // The state the next line starts in, without changing anything.
  virtual LineState NextLineState(std::string_view line, LineState state) = 0;
  // Byte ranges [first, second) of a whole text whose spelling the compiled program can see:
  // re-casing leaves them as written. In text order, not overlapping.
  virtual std::vector<std::pair<std::size_t, std::size_t>> KeptRanges(std::string_view text) {
    (void)text;
    return {};
  }

  // Byte ranges [first, second) of the identifiers of `line`, starting in `state`, as the
  // tokenizer classes them: no reserved words, numbers, strings, comments or assembler. An
  // identifier escaped with & (&begin) is given without it. In line order.
  virtual std::vector<std::pair<std::size_t, std::size_t>> IdentifierRanges(std::string_view line,
                                                                            LineState state) = 0;

  // The dictionary's spelling of `word` (compared without regard to case), if it holds it.
  virtual std::optional<std::string> FindWord(std::string_view word) = 0;
  // Adds `word` in its spelling (replacing the word in another spelling) / removes it, and
  // rewrites the word file, all or nothing.
  virtual WordChange AddWord(std::string_view word) = 0;
  virtual WordChange RemoveWord(std::string_view word) = 0;

  // Takes in the word file again when it changed on disk since it was read. Returns a line for
  // the log when something happened (reloaded, or could not be read), else empty.
  virtual std::string ReloadIfChanged() = 0;
};

// Where the settings come from: what the client says at start-up, and the document.
struct EngineLocation {
  std::string workspace_folder;  // empty when the client names none
  std::string config_file;       // from initializationOptions, or empty
  std::string words_file;        // from initializationOptions, or empty
  std::string document;          // the document's URI, or empty
};

struct OpenedEngine {
  std::unique_ptr<CaseEngine> engine;  // null when it cannot start
  std::string log;                     // what was found where, or why it failed
};

class EngineFactory {
 public:
  virtual ~EngineFactory() = default;
  // Which settings the location's engine takes: locations with the same key share one engine.
  virtual std::string KeyOf(const EngineLocation& location) = 0;
  virtual OpenedEngine Open(const EngineLocation& location) = 0;
};

}  // namespace recase::lsp
