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
// One past the largest WordKey; slot 0 of BigramList holds it.
inline constexpr uint16_t kBigramSentinel = kBigramKeys;

// The tables the matching fills for one identifier. The caller owns one for the whole run and
// hands it to every call; the tables are reused, never allocated on the matching path. Only
// BigramCount carries over between calls, and every call leaves it all zero.
struct MatchScratch {
  // Slot 0: the sentinel; from slot 1 the distinct keys of the window's letter pairs, in order of
  // first appearance.
  std::array<uint16_t, kMatchWindow + 1> bigram_list{};
  uint16_t bigram_list_count = 0;
  // Occurrences of each key among the window's letter pairs (during a call).
  std::array<uint8_t, kBigramIndexSize> bigram_count{};
  // First slot of each key's block in BigramPositions.
  std::array<uint8_t, kBigramIndexSize> bigram_base{};
  // Window indices of the letter pairs, one block per key, ascending within a block.
  std::array<uint8_t, kMatchWindow + 1> bigram_positions{};

  bool BigramCountClear() const;
};

// Re-cases the identifier line[start..end] (one LetterRun: ASCII letters only) from `words`:
// matched words are written in their own case, every other letter upper case. Only the last 255
// letters (the window) are examined and changed; letters in front keep their case, and no word
// reaches past the identifier's end.
void MatchIdentifier(std::span<uint8_t> line, int start, int end, const WordLists& words,
                     MatchScratch& scratch);

}  // namespace kase
