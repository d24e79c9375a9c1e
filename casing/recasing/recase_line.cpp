#include "casing/recasing/recase_line.h"

#include <algorithm>

#include "casing/text.h"

namespace kase {

namespace {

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

}  // namespace kase
