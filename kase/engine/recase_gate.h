#pragma once
// Service 65h's gate: RecaseGate decides whether the line the IDE hands over is re-cased now;
// GateAndRecaseLine runs the gate, then the line walk.

#include <cstdint>
#include <optional>
#include <span>

#include "casing/dictionary/word_lists.h"
#include "casing/recasing/recase_line.h"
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

// Service 65h's work on one line: the gate, then the walk. True when the gate let the line
// through (the walk ran; it is empty for a negative count). EditorActive is the caller's.
bool GateAndRecaseLine(std::span<uint8_t> text, std::span<const uint8_t> classes, int16_t count,
                       const RecaseGateInputs& gate, WatchedValueReader& watched,
                       const ClassModeTable& modes, const WordLists& words, MatchScratch& scratch);

}  // namespace kase
