#include "kase/engine/recase_gate.h"

namespace kase {

namespace {

// The tolerance between WatchedValue and MarkValue depends on the kind of the last key.
bool WatchedValueFits(KeyClass key_class, uint16_t watched, uint8_t mark) {
  const uint8_t difference = static_cast<uint8_t>(watched - mark);  // modulo 256
  switch (key_class) {
    case KeyClass::kPrintable:
    case KeyClass::kSpaceLike:
      return watched == mark;
    case KeyClass::kLineEdit:
      return static_cast<uint8_t>(difference + 1) <= 2;  // -1, 0 or +1
    case KeyClass::kForwardEdit:
      return difference <= 1;  // 0 or +1
    default:
      return false;
  }
}

}  // namespace

bool RecaseGate(const RecaseGateInputs& inputs, int16_t count, WatchedValueReader& watched) {
  if (inputs.enable_word == 0 || inputs.key_class == KeyClass::kNone || !inputs.auto_correct_on)
    return false;
  const std::optional<uint16_t> value = watched.ReadWatchedValue();
  if (!value || !WatchedValueFits(inputs.key_class, *value, inputs.mark_value)) return false;
  return count != 0;
}

bool GateAndRecaseLine(std::span<uint8_t> text, std::span<const uint8_t> classes, int16_t count,
                       const RecaseGateInputs& gate, WatchedValueReader& watched,
                       const ClassModeTable& modes, const WordLists& words, MatchScratch& scratch) {
  if (!RecaseGate(gate, count, watched)) return false;
  RecaseLineText(text, classes, count, modes, words, scratch);
  return true;
}

}  // namespace kase
