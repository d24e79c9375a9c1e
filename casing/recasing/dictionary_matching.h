#pragma once
// Mode D: an identifier takes the case of the dictionary words found in it. Longer words are
// tried first, then keys in the order their letter pairs first occur, then list order, then
// occurrences left to right; the first candidate wins every overlap and uncovered letters are
// upper-cased.

#include <array>
#include <cstdint>
#include <span>

#include "casing/dictionary/word_lists.h"

namespace kase {

// The most letters of one identifier that are examined: its last 255.
inline constexpr int kMatchWindow = 255;

// What the matching keeps from one call to the next. The caller owns one for the whole run and
// hands it to every call; nothing is allocated on the matching path.
struct MatchScratch {
  // Calls are numbered from 1 up to here; then the table is cleared and numbering starts again.
  static constexpr uint32_t kCallLimit = uint32_t{1} << 24;
  // For each WordKey: the number of the call that met it last (bits 8 to 31) and the window
  // index of the first letter pair with that key in that call (bits 0 to 7). Only the matching
  // changes it.
  std::array<uint32_t, kBigramKeys> first_pair{};
  uint32_t calls = 0;  // the number of the last call
};

// Re-cases the identifier line[start..end] (one LetterRun: ASCII letters only) from `words`:
// matched words are written in their own case, every other letter upper case. Only the last 255
// letters (the window) are examined and changed; letters in front keep their case, and no word
// reaches past the identifier's end.
void MatchIdentifier(std::span<uint8_t> line, int start, int end, const WordLists& words,
                     MatchScratch& scratch);

}  // namespace kase
