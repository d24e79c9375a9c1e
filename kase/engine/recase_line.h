#pragma once
// Re-casing one editor line: RecaseGate decides whether the line is re-cased now, and the line
// walk re-cases every character by the CaseMode of its SyntaxClass. Service 65h calls
// GateAndRecaseLine once per line it is handed; tools that re-case whole files call the walk.

#include <cstdint>
#include <optional>
#include <span>

#include "kase/dictionary/word_lists.h"
#include "kase/engine/dictionary_matching.h"
#include "kase/shared_state.h"

namespace kase {

// Reads WatchedValue, the IDE's 16-bit value, afresh each time the gate needs it. Empty while
// the IDE has not said where the value lies; the gate then lets nothing through.
class WatchedValueReader {
 public:
  virtual ~WatchedValueReader() = default;
  virtual std::optional<uint16_t> ReadWatchedValue() = 0;
};

// What the gate compares besides WatchedValue and the count.
struct RecaseGateInputs {
  uint16_t enable_word = 0;
  KeyClass key_class = KeyClass::kNone;
  bool auto_correct_on = false;
  uint8_t mark_value = 0;
};

// True when the line is to be re-cased now. WatchedValue is read only once EnableWord, KeyClass
// and AutoCorrectOn have passed.
bool RecaseGate(const RecaseGateInputs& inputs, int16_t count, WatchedValueReader& watched);

// Re-cases the first `count` characters of `text`, each by the mode of its class in `classes`
// (classes above 8 are left unchanged). A count that is not positive gives no walk; a count
// beyond either span is cut to it. The number of characters never changes.
void RecaseLineText(std::span<uint8_t> text, std::span<const uint8_t> classes, int16_t count,
                    const ClassModeTable& modes, const WordLists& words, MatchScratch& scratch);

// Service 65h's work on one line: the gate, then the walk. True when the gate let the line
// through (the walk ran; it is empty for a negative count). EditorActive is the caller's.
bool GateAndRecaseLine(std::span<uint8_t> text, std::span<const uint8_t> classes, int16_t count,
                       const RecaseGateInputs& gate, WatchedValueReader& watched,
                       const ClassModeTable& modes, const WordLists& words, MatchScratch& scratch);

}  // namespace kase
