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
  // For each WordKey, the window index of the first letter pair with that key. A call writes
  // the entries of every key of its window before it reads any: between calls they mean nothing.
  std::array<uint8_t, kBigramKeys> first_pair{};
};

// Re-cases the identifier line[start..end] (one LetterRun: ASCII letters only) from `words`:
// matched words are written in their own case, every other letter upper case. Only the last 255
// letters (the window) are examined and changed; letters in front keep their case, and no word
// reaches past the identifier's end.
void MatchIdentifier(std::span<uint8_t> line, int start, int end, const WordLists& words,
                     MatchScratch& scratch);

}  // namespace kase
