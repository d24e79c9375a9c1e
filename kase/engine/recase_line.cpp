#include "kase/engine/recase_line.h"

#include <algorithm>

#include "kase/text.h"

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

// The last index of the LetterRun that starts at the letter at `start`: letters of one class.
int LetterRunEnd(std::span<const uint8_t> text, std::span<const uint8_t> classes, int start,
                 int size) {
  const uint8_t run_class = classes[start];
  int end = start;
  while (end + 1 < size && IsAsciiLetter(text[end + 1]) && classes[end + 1] == run_class)
    ++end;
  return end;
}

// Mode C: first letter upper, the rest lower.
void Capitalise(std::span<uint8_t> text, int start, int end) {
  text[start] = ToUpper866(text[start]);
  for (int k = start + 1; k <= end; ++k)
    text[k] = LowerTable(text[k]);
}

}  // namespace

bool RecaseGate(const RecaseGateInputs& inputs, int16_t count, WatchedValueReader& watched) {
  if (inputs.enable_word == 0 || inputs.key_class == KeyClass::kNone || !inputs.auto_correct_on)
    return false;
  const std::optional<uint16_t> value = watched.ReadWatchedValue();
  if (!value || !WatchedValueFits(inputs.key_class, *value, inputs.mark_value)) return false;
  return count != 0;
}

void RecaseLineText(std::span<uint8_t> text, std::span<const uint8_t> classes, int16_t count,
                    const ClassModeTable& modes, const WordLists& words, MatchScratch& scratch) {
  const int size =
      std::min({int{count}, static_cast<int>(text.size()), static_cast<int>(classes.size())});
  if (size <= 0) return;
  const std::span<uint8_t> line = text.first(size);
  for (int i = 0; i < size; ++i) {
    const uint8_t syntax_class = classes[i];
    const CaseMode mode = syntax_class < kSyntaxClassCount ? modes[syntax_class] : CaseMode::kLeave;
    switch (mode) {
      case CaseMode::kLower:
        line[i] = LowerTable(line[i]);
        break;
      case CaseMode::kUpper:
        line[i] = ToUpper866(line[i]);
        break;
      case CaseMode::kCapitalise:
      case CaseMode::kDictionary:
        if (IsAsciiLetter(line[i])) {
          const int end = LetterRunEnd(line, classes, i, size);
          if (mode == CaseMode::kCapitalise) {
            Capitalise(line, i, end);
          } else {
            MatchIdentifier(line, i, end, words, scratch);
          }
          i = end;  // the walk goes on behind the run
        }
        break;
      default:  // N and unknown modes leave the character
        break;
    }
  }
}

bool GateAndRecaseLine(std::span<uint8_t> text, std::span<const uint8_t> classes, int16_t count,
                       const RecaseGateInputs& gate, WatchedValueReader& watched,
                       const ClassModeTable& modes, const WordLists& words, MatchScratch& scratch) {
  if (!RecaseGate(gate, count, watched)) return false;
  RecaseLineText(text, classes, count, modes, words, scratch);
  return true;
}

}  // namespace kase
