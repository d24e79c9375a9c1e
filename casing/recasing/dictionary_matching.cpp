#include "casing/recasing/dictionary_matching.h"

#include <algorithm>
#include <cassert>
#include <string_view>

#include "casing/text.h"

namespace kase {

namespace {

// FreeSet: the window indices that no matched word covers yet. 256 bits in the caller's frame;
// an index outside the window is never in it, so no word can reach past the window's end.
class FreeSet {
 public:
  explicit FreeSet(int size) { RemoveOrAdd(0, size, true); }
  bool Contains(int p) const { return p < 256 && (bits_[p >> 6] >> (p & 63) & 1) != 0; }
  // True when p to p + length - 1 are all in the set; p + length may be at most 256.
  bool ContainsAll(int p, int length) const {
    for (int end = p + length; p < end;) {
      const int bit = p & 63;
      const int n = std::min(64 - bit, end - p);
      const uint64_t mask = Ones(n) << bit;
      if ((bits_[p >> 6] & mask) != mask) return false;
      p += n;
    }
    return true;
  }
  void RemoveAll(int p, int length) { RemoveOrAdd(p, length, false); }
  // The length of the longest stretch of consecutive indices in the set, which holds no index
  // from `size` on.
  int LongestRun(int size) const {
    int longest = 0;
    int run = 0;
    for (int p = 0; p < size; ++p) {
      run = Contains(p) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    return longest;
  }

 private:
  static uint64_t Ones(int n) { return n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }
  void RemoveOrAdd(int p, int length, bool add) {
    for (int end = p + length; p < end;) {
      const int bit = p & 63;
      const int n = std::min(64 - bit, end - p);
      const uint64_t mask = Ones(n) << bit;
      bits_[p >> 6] = add ? bits_[p >> 6] | mask : bits_[p >> 6] & ~mask;
      p += n;
    }
  }

  std::array<uint64_t, 4> bits_{};
};

// Keys with at most this many words of a length are tried word by word; longer ranges are
// searched for each occurrence instead.
constexpr int kShortRange = 4;

class Matcher {
 public:
  Matcher(std::span<uint8_t> line, int start, int size, MatchScratch& scratch)
      : line_(line), start_(start), size_(size), free_(size), scratch_(scratch) {}

  void Run(const WordLists& words) {
    if (size_ > 1) {
      for (int p = 0; p < size_; ++p)
        lowered_[p] = LowerTable(line_[start_ + p]);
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

  // Longer words first; within a length the keys in order of first appearance, within a key
  // the list's order, within a word its occurrences left to right. Work that cannot change the
  // result is skipped: lengths longer than the window or than any stretch of free letters, empty
  // lists, and occurrences too close to the window's end for the length.
  void MatchWords(const WordLists& words) {
    int longest_free = size_;
    for (int length = std::min<int>(words.longest_length(), size_); length >= kShortestWord;
         --length) {
      const WordList& list = words[length];
      if (list.count == 0 || length > longest_free) continue;
      const int last_start = size_ - length;
      bool matched = false;
      for (int slot = 1; slot < scratch_.bigram_list_count; ++slot) {
        const int key = scratch_.bigram_list[slot];
        const int count = scratch_.bigram_count[key];
        const int base = scratch_.bigram_base[key];
        if (scratch_.bigram_positions[base] > last_start) continue;
        const int first = list.bigram_index[key];
        const int last = list.bigram_index[key + 1];
        if (last - first <= kShortRange) {
          for (int j = first; j < last; ++j)
            matched |= TryWord(ItemWord(WordAt(list, j)), count, base);
        } else {
          matched |= TryKeyByLookup(list, first, last, length, count, base);
        }
      }
      if (matched) longest_free = free_.LongestRun(size_);
    }
  }

  // Tries `word` at every occurrence of its key, left to right. True when it matched somewhere.
  bool TryWord(std::string_view word, int count, int base) {
    const int length = static_cast<int>(word.size());
    bool matched = false;
    for (int r = 0; r < count; ++r) {
      const int p = scratch_.bigram_positions[base + r];
      // The word would need the index behind the window, which is never free (this also keeps
      // it inside the line); later occurrences lie further right.
      if (p + length > size_) break;
      if (!free_.ContainsAll(p, length) || !EqualsAt(word, p)) continue;
      Place(word, p);
      matched = true;
    }
    return matched;
  }

  // TryWord for every word of the list positions first to last - 1, by looking up each
  // occurrence instead of comparing each word. A list holds no two words that are equal ignoring
  // case, so at most one word can match at an occurrence, and the letters compared never change
  // (a match only changes their case). Trying the words in list order, each left to right, thus
  // comes down to placing these candidates in the order (list position, occurrence), each if its
  // letters are still free when its turn comes.
  bool TryKeyByLookup(const WordList& list, int first, int last, int length, int count, int base) {
    struct Candidate {
      int position;
      int p;
    };
    std::array<Candidate, kMatchWindow> candidates;
    int found = 0;
    for (int r = 0; r < count; ++r) {
      const int p = scratch_.bigram_positions[base + r];
      if (p + length > size_) break;
      if (!free_.ContainsAll(p, length)) continue;  // letters covered now stay covered
      const int position = FindAt(list, first, last, p, length);
      if (position < 0) continue;
      // Insert by list position; occurrences of one word stay left to right.
      int i = found++;
      for (; i > 0 && candidates[i - 1].position > position; --i)
        candidates[i] = candidates[i - 1];
      candidates[i] = {position, p};
    }
    bool matched = false;
    for (int i = 0; i < found; ++i) {
      const Candidate c = candidates[i];
      if (!free_.ContainsAll(c.p, length)) continue;
      Place(ItemWord(WordAt(list, c.position)), c.p);
      matched = true;
    }
    return matched;
  }

  // The list position in first to last - 1 (one key, ascending ignoring case) of the word equal
  // to the window's letters at p, or -1.
  int FindAt(const WordList& list, int first, int last, int p, int length) const {
    const uint8_t* letters = lowered_.data() + p;
    while (first < last) {
      const int middle = first + (last - first) / 2;
      const int order = CompareFrom2(ItemWord(WordAt(list, middle)), letters, length);
      if (order == 0) return middle;
      if (order < 0) {
        first = middle + 1;
      } else {
        last = middle;
      }
    }
    return -1;
  }

  // Letters 0 and 1 are equal by the key.
  static int CompareFrom2(std::string_view word, const uint8_t* letters, int length) {
    for (int q = 2; q < length; ++q) {
      const int a = LowerTable(static_cast<uint8_t>(word[q]));
      if (a != letters[q]) return a - letters[q];
    }
    return 0;
  }

  bool EqualsAt(std::string_view word, int p) const {
    return CompareFrom2(word, lowered_.data() + p, static_cast<int>(word.size())) == 0;
  }

  // Writes the word in its own case over the letters at p and covers them.
  void Place(std::string_view word, int p) {
    std::copy(word.begin(), word.end(), line_.begin() + start_ + p);
    free_.RemoveAll(p, static_cast<int>(word.size()));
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
  std::array<uint8_t, kMatchWindow> lowered_;  // the window's letters in lower case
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
