#include "kase/recase/dictionary_matching.h"

#include <algorithm>
#include <cassert>
#include <string_view>

#include "kase/text.h"

namespace kase {

namespace {

// FreeSet: the window indices that no matched word covers yet. 256 bits in the caller's frame;
// an index outside the window is never in it, so no word can reach past the window's end.
class FreeSet {
 public:
  explicit FreeSet(int size) {
    for (int p = 0; p < size; ++p)
      bits_[p >> 6] |= uint64_t{1} << (p & 63);
  }
  bool Contains(int p) const { return p < 256 && (bits_[p >> 6] >> (p & 63) & 1) != 0; }
  void Remove(int p) { bits_[p >> 6] &= ~(uint64_t{1} << (p & 63)); }

 private:
  std::array<uint64_t, 4> bits_{};
};

class Matcher {
 public:
  Matcher(std::span<uint8_t> line, int start, int size, MatchScratch& scratch)
      : line_(line), start_(start), size_(size), free_(size), scratch_(scratch) {}

  void Run(const WordLists& words) {
    if (size_ > 1) {
      TakeCensus();
      PlacePositions();
      MatchWords(words);
      ClearCounts();
    }
    UpperCaseUncovered();
  }

 private:
  int KeyAt(int p) const { return WordKey(line_[start_ + p], line_[start_ + p + 1]); }

  // Lists the distinct keys of the letter pairs in order of first appearance and gives each key
  // its base: the number of pairs whose keys first appear after it. While counting, the base of
  // the key in the slot before counts the key in the slot after; a final sum from the back turns
  // the counts into bases.
  void TakeCensus() {
    auto& list = scratch_.bigram_list;
    auto& base = scratch_.bigram_base;
    list[0] = kBigramSentinel;
    int used = 1;
    for (int p = 0; p + 1 < size_; ++p) {
      int key = KeyAt(p);
      int slot = 0;
      while (slot < used && list[slot] != key)
        ++slot;
      if (slot < used) {
        ++base[list[slot - 1]];
      } else {
        list[used++] = static_cast<uint16_t>(key);
        base[list[used - 2]] = 1;
      }
    }
    scratch_.bigram_list_count = static_cast<uint16_t>(used);
    base[list[used - 1]] = 0;
    for (int slot = used - 3; slot >= 1; --slot)
      base[list[slot]] = static_cast<uint8_t>(base[list[slot]] + base[list[slot + 1]]);
  }

  // Files every pair's window index in its key's block, ascending; BigramCount ends as the
  // number of occurrences of each key.
  void PlacePositions() {
    auto& count = scratch_.bigram_count;
    for (int p = 0; p + 1 < size_; ++p) {
      int key = KeyAt(p);
      scratch_.bigram_positions[scratch_.bigram_base[key] + count[key]] = static_cast<uint8_t>(p);
      ++count[key];
    }
  }

  void MatchWords(const WordLists& words) {
    // A word longer than the window can never match.
    int longest = std::min<int>(words.longest_length(), size_);
    for (int length = longest; length >= kShortestWord; --length) {
      const WordList& list = words[length];
      if (list.count == 0) continue;
      for (int slot = 1; slot < scratch_.bigram_list_count; ++slot) {
        int key = scratch_.bigram_list[slot];
        int first = list.bigram_index[key];
        int last = list.bigram_index[key + 1];
        for (int j = first; j < last; ++j)
          TryWord(ItemWord(WordAt(list, j)), scratch_.bigram_count[key], scratch_.bigram_base[key]);
      }
    }
  }

  // Tries `word` at every occurrence of its key, left to right.
  void TryWord(std::string_view word, int count, int base) {
    const int length = static_cast<int>(word.size());
    const int line_size = static_cast<int>(line_.size());
    for (int r = 0; r < count; ++r) {
      const int p = scratch_.bigram_positions[base + r];
      const int s = start_ + p;
      if (s + length > line_size) continue;
      if (!free_.Contains(p) || !free_.Contains(p + 1)) continue;
      // Letters 0 and 1 equal the pair at p by its key.
      bool equal = true;
      for (int q = 2; q < length && equal; ++q)
        equal = free_.Contains(p + q) &&
                LowerTable(static_cast<uint8_t>(word[q])) == LowerTable(line_[s + q]);
      if (!equal) continue;
      for (int q = 0; q < length; ++q) {
        line_[s + q] = static_cast<uint8_t>(word[q]);
        free_.Remove(p + q);
      }
    }
  }

  void ClearCounts() {
    for (int slot = 1; slot < scratch_.bigram_list_count; ++slot)
      scratch_.bigram_count[scratch_.bigram_list[slot]] = 0;
  }

  void UpperCaseUncovered() {
    for (int p = 0; p < size_; ++p)
      if (free_.Contains(p)) line_[start_ + p] = ToUpper866(line_[start_ + p]);
  }

  std::span<uint8_t> line_;
  const int start_;
  const int size_;
  FreeSet free_;
  MatchScratch& scratch_;
};

}  // namespace

bool MatchScratch::BigramCountClear() const {
  return std::all_of(bigram_count.begin(), bigram_count.end(), [](uint8_t c) { return c == 0; });
}

void MatchIdentifier(std::span<uint8_t> line, int start, int end, const WordLists& words,
                     MatchScratch& scratch) {
  if (start > end) return;
  if (end - start > kMatchWindow - 1) start = end - (kMatchWindow - 1);
  assert(start >= 0 && end < static_cast<int>(line.size()));
  assert(std::all_of(line.begin() + start, line.begin() + end + 1, IsAsciiLetter));
  Matcher(line, start, end - start + 1, scratch).Run(words);
}

}  // namespace kase
