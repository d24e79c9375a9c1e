#include "casing/recasing/dictionary_matching.h"

#include <algorithm>
#include <bit>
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

// The lengths that fit in `room` letters, as LengthBits.
constexpr uint64_t LengthsUpTo(int room) {
  return room >= 64 ? ~uint64_t{0} : LengthBit(room + 1) - 1;
}

// A word found at a place, packed so that sorting the numbers puts the finds in the order in
// which the walk over keys, words and occurrences meets them: by the first place of the key
// (8 bits), then the word's list position (14 bits), then the place (8 bits).
constexpr uint32_t Find(int first_pair, int position, int p) {
  return static_cast<uint32_t>(first_pair) << 22 | static_cast<uint32_t>(position) << 8 |
         static_cast<uint32_t>(p);
}
constexpr int FindPosition(uint32_t find) {
  return static_cast<int>(find >> 8 & kSlotPositionMask);
}
constexpr int FindPlace(uint32_t find) {
  return static_cast<int>(find & 0xFF);
}

// The walk tries, for each length from the longest down, each key in order of first appearance,
// each word of the key in list order, each occurrence of the key left to right, and places the
// word where its letters are all still free. A list holds no two words equal but for case, so at
// a place at most one word of a length fits, and its letters never change (a match only changes
// their case). The walk thus comes down to: for each length, look up the letters at every place
// where they are all free in the list's hash table, then place the finds in the walk's order,
// each if its letters are still free when its turn comes. Lengths and places for which the
// dictionary has no word with the place's leading pair are skipped, as are lengths longer than
// any stretch of free letters.
class Matcher {
 public:
  Matcher(std::span<uint8_t> line, int start, int size, MatchScratch& scratch)
      : line_(line), start_(start), size_(size), free_(size), first_pair_(scratch.first_pair) {}

  void Run(const WordLists& words) {
    if (size_ > 1) {
      const uint64_t wanted = TakeCensus(words);
      MatchLengths(words, wanted);
      ClearFirstPairs();
    }
    UpperCaseUncovered();
  }

 private:
  // Lowers the window, hashes its prefixes, notes the first place of each pair's key and the
  // lengths worth looking up at each place. Returns the lengths worth looking up anywhere.
  uint64_t TakeCensus(const WordLists& words) {
    uint64_t h = 0;
    prefix_hash_[0] = 0;
    for (int p = 0; p < size_; ++p) {
      lowered_[p] = line_[start_ + p] | kLowerBit;
      h = h * kLetterHashBase + lowered_[p];
      prefix_hash_[p + 1] = h;
    }
    uint64_t wanted = 0;
    for (int p = 0; p + 1 < size_; ++p) {
      const int key = 26 * (lowered_[p] - 'a') + (lowered_[p + 1] - 'a');
      key_[p] = static_cast<uint16_t>(key);
      if (first_pair_[key] == 0) first_pair_[key] = static_cast<uint8_t>(p + 1);
      lengths_at_[p] = words.LengthsOfKey(key) & LengthsUpTo(size_ - p);
      wanted |= lengths_at_[p];
    }
    return wanted;
  }

  void MatchLengths(const WordLists& words, uint64_t wanted) {
    int longest_free = size_;
    while (wanted != 0) {
      const int length = 64 - std::countl_zero(wanted);
      wanted &= ~LengthBit(length);
      if (length > longest_free) continue;
      if (MatchLength(words[length], length)) longest_free = free_.LongestRun(size_);
    }
  }

  // True when a word of the list was placed.
  bool MatchLength(const WordList& list, int length) {
    const uint64_t bit = LengthBit(length);
    const uint64_t power = kLetterHashPowers[length];
    // All the look-ups first, their buckets asked for early: they do not depend on each other.
    int looks = 0;
    for (int p = 0; p + length <= size_; ++p) {
      if ((lengths_at_[p] & bit) == 0 || !free_.ContainsAll(p, length)) continue;
      const uint64_t mixed = MixLetterHash(prefix_hash_[p + length] - prefix_hash_[p] * power);
      __builtin_prefetch(HomeBucket(list, mixed));
      look_hash_[looks] = mixed;
      look_place_[looks++] = static_cast<uint8_t>(p);
    }
    int found = 0;
    for (int i = 0; i < looks; ++i) {
      const int p = look_place_[i];
      const int position = FindLowered(list, look_hash_[i], lowered_.data() + p);
      if (position >= 0) finds_[found++] = Find(first_pair_[key_[p]], position, p);
    }
    if (found > 1) std::sort(finds_.begin(), finds_.begin() + found);
    bool placed = false;
    for (int i = 0; i < found; ++i) {
      const int p = FindPlace(finds_[i]);
      if (!free_.ContainsAll(p, length)) continue;
      Place(ItemWord(WordAt(list, FindPosition(finds_[i]))), p);
      placed = true;
    }
    return placed;
  }

  // Writes the word in its own case over the letters at p and covers them.
  void Place(std::string_view word, int p) {
    std::copy(word.begin(), word.end(), line_.begin() + start_ + p);
    free_.RemoveAll(p, static_cast<int>(word.size()));
  }

  void ClearFirstPairs() {
    for (int p = 0; p + 1 < size_; ++p)
      first_pair_[key_[p]] = 0;
  }

  void UpperCaseUncovered() {
    for (int p = 0; p < size_; ++p)
      if (free_.Contains(p)) line_[start_ + p] = ToUpper866(line_[start_ + p]);
  }

  std::span<uint8_t> line_;
  const int start_;
  const int size_;
  FreeSet free_;
  std::array<uint8_t, kBigramKeys>& first_pair_;
  // Per window index: the lowered letter, the key of the pair starting there and the lengths
  // worth looking up there; per prefix length, the prefix's LetterHash.
  std::array<uint8_t, kMatchWindow> lowered_;
  std::array<uint16_t, kMatchWindow> key_;
  std::array<uint64_t, kMatchWindow> lengths_at_;
  std::array<uint64_t, kMatchWindow + 1> prefix_hash_;
  // The look-ups and finds of one length.
  std::array<uint64_t, kMatchWindow> look_hash_;
  std::array<uint8_t, kMatchWindow> look_place_;
  std::array<uint32_t, kMatchWindow> finds_;
};

}  // namespace

bool MatchScratch::FirstPairsClear() const {
  return std::all_of(first_pair.begin(), first_pair.end(), [](uint8_t c) { return c == 0; });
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
