#include "casing/recasing/dictionary_matching.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <string_view>

#include "casing/text.h"

namespace kase {

namespace {

// FreeSet: the window indices that no matched word covers yet. 256 bits in the caller's frame
// and a fifth word that stays 0; an index outside the window is never in it, so no word can reach
// past the window's end.
class FreeSet {
 public:
  explicit FreeSet(int size) : words_((size + 63) >> 6) {
    for (int w = 0; w < words_; ++w)
      bits_[w] = Ones(std::min(size - 64 * w, 64));
  }
  // True when p to p + length - 1 (length 1 to 64) are all in the set.
  bool ContainsAll(int p, int length) const {
    const uint64_t wanted = Ones(length);
    return (From(p) & wanted) == wanted;
  }
  void RemoveAll(int p, int length) {
    const uint64_t covered = Ones(length);
    const int w = p >> 6;
    const int bit = p & 63;
    bits_[w] &= ~(covered << bit);
    bits_[w + 1] &= ~(covered >> 1 >> (63 - bit));
  }
  // Calls `f` with every index in the set, in ascending order.
  template <typename F>
  void ForEach(F f) const {
    for (int w = 0; w < words_; ++w)
      for (uint64_t rest = bits_[w]; rest != 0; rest &= rest - 1)
        f(64 * w + std::countr_zero(rest));
  }

 private:
  // n from 1 to 64 ones.
  static uint64_t Ones(int n) { return ~uint64_t{0} >> (64 - n); }
  // The 64 indices from p on, index p in bit 0.
  uint64_t From(int p) const {
    const int w = p >> 6;
    const int bit = p & 63;
    return bits_[w] >> bit | bits_[w + 1] << 1 << (63 - bit);
  }

  int words_;  // the words that hold indices of the window
  std::array<uint64_t, 5> bits_{};
};

// The lengths that fit in `room` letters, as LengthBits.
inline constexpr std::array<uint64_t, kMatchWindow + 1> kLengthsUpTo = [] {
  std::array<uint64_t, kMatchWindow + 1> lengths{};
  for (int room = 1; room <= kMatchWindow; ++room)
    lengths[room] = room <= kLongestWord ? lengths[room - 1] | LengthBit(room) : ~uint64_t{0};
  return lengths;
}();
constexpr uint64_t LengthsUpTo(int room) {
  return kLengthsUpTo[room];
}

// A word found at a place, packed so that sorting the numbers puts the finds in the order in
// which the walk over lengths, keys, words and occurrences meets them: longer words first
// (6 bits), then the first place of the key (8 bits), then the word's list position (14 bits),
// then the place (8 bits).
constexpr uint64_t Find(int length, int position, int p) {
  return uint64_t(kLongestWord - length) << 30 | uint64_t(position) << 8 | uint64_t(p);
}
constexpr uint64_t WithFirstPair(uint64_t find, int first_pair) {
  return find | uint64_t(first_pair) << 22;
}
constexpr int FindLength(uint64_t find) {
  return kLongestWord - static_cast<int>(find >> 30);
}
constexpr int FindPosition(uint64_t find) {
  return static_cast<int>(find >> 8 & kSlotPositionMask);
}
constexpr int FindPlace(uint64_t find) {
  return static_cast<int>(find & 0xFF);
}

// The look-ups of one pass at most; more go length by length.
constexpr int kMostLooks = 256;

// The walk tries, for each length from the longest down, each key in order of first appearance,
// each word of the key in list order, each occurrence of the key left to right, and places the
// word where its letters are all still free. A list holds no two words equal but for case, so at
// a place at most one word of a length fits, and its letters never change (a match only changes
// their case). The walk thus comes down to: look up the letters at each place in the hash table
// of each length, then place the finds in the walk's order, each if its letters are still free
// when its turn comes. Only the lengths of the words that begin with the letters at a place are
// looked up there. When that makes many look-ups, they go length by length, longest first, and
// skip the places that longer words have covered.
class Matcher {
 public:
  Matcher(std::span<uint8_t> line, int start, int size, MatchScratch& scratch)
      : line_(line), start_(start), size_(size), free_(size), first_pair_(scratch.first_pair) {}

  void Run(const WordLists& words) {
    if (size_ > 1 && !MatchWhole(words)) {
      // A window of 23 letters has at most 253 places and lengths to look up; only longer ones
      // are counted first.
      if (size_ <= 23 || TakeCensus(words) <= kMostLooks) {
        MatchAllAtOnce(words, size_ <= 23);
      } else {
        MatchLengthByLength(words);
      }
    }
    UpperCaseUncovered();
  }

 private:
  // Lowers the window. Then, since the walk tries the longest words first, a word that is the
  // whole window is placed at once and nothing else can be: often an identifier is one word of
  // the dictionary. True when it was.
  bool MatchWhole(const WordLists& words) {
    for (int p = 0; p < size_; ++p)
      lowered_[p] = line_[start_ + p] | kLowerBit;
    lowered_[size_] = 0;  // no letter: the last pair has no third letter
    if (size_ > kLongestWord) return false;
    const int key = 26 * (lowered_[0] - 'a') + (lowered_[1] - 'a');
    const uint64_t lengths =
        size_ == 2 ? words.LengthsOfKey(key)
                   : words.LengthsOfTrigram(26 * key + (lowered_[2] - 'a')) & words.LengthsHeld();
    if ((lengths & LengthBit(size_)) == 0) return false;
    const WordList& list = words[size_];
    int position;
    if (size_ <= 3) {
      position = ShortWordAt(words, key, 0, size_);
    } else {
      const uint64_t mixed = HashAt(0, size_);
      if (!FilterPasses(list, mixed)) return false;
      position = FindInTable(list, mixed, lowered_.data());
      if (position < 0) return false;
    }
    std::memcpy(line_.data() + start_, ItemWord(WordAt(list, position)).data(), size_);
    free_.RemoveAll(0, size_);
    return true;
  }

  // The lengths whose lists hold words, but for the window's own length: MatchWhole looked.
  uint64_t HeldBelowWindow(const WordLists& words) const {
    return words.LengthsHeld() & ~(size_ <= kLongestWord ? LengthBit(size_) : 0);
  }

  // Keys the letter pair at p and returns the lengths worth looking up there: those of the words
  // that begin with the letters there, among `held`, that fit in the window.
  uint64_t LengthsAt(const WordLists& words, uint64_t held, int p) {
    const int key = 26 * (lowered_[p] - 'a') + (lowered_[p + 1] - 'a');
    key_[p] = static_cast<uint16_t>(key);
    uint64_t lengths = words.LengthsOfKey(key) & LengthBit(2);
    if (lowered_[p + 2] != 0) lengths |= words.LengthsOfTrigram(26 * key + (lowered_[p + 2] - 'a'));
    return lengths & held & LengthsUpTo(size_ - p);
  }

  // LengthsAt for every place; returns the number of look-ups that makes.
  int TakeCensus(const WordLists& words) {
    wanted_ = 0;
    const uint64_t held = HeldBelowWindow(words);
    int looks = 0;
    for (int p = 0; p + 1 < size_; ++p) {
      lengths_at_[p] = LengthsAt(words, held, p);
      wanted_ |= lengths_at_[p];
      looks += std::popcount(lengths_at_[p]);
    }
    return looks;
  }

  // The list position of the word of 2 or 3 letters at p, which the dictionary holds.
  int ShortWordAt(const WordLists& words, int key, int p, int length) const {
    return length == 2 ? words.PositionOfPair(key)
                       : words.PositionOfTriple(key, lowered_[p + 2] - 'a');
  }

  uint64_t HashAt(int p, int length) const {
    return WordHash(reinterpret_cast<const char*>(lowered_.data()) + p, length);
  }

  void AddLook(int& looks, const WordList& list, int p, int length) {
    const uint64_t mixed = HashAt(p, length);
    __builtin_prefetch(FilterWord(list, mixed));
    look_hash_[looks] = mixed;
    look_place_[looks] = static_cast<uint8_t>(p);
    look_length_[looks++] = static_cast<uint8_t>(length);
  }

  // Every look-up at once: with few, the places that longer words cover cost little. The
  // census is taken on the way unless `census_to_take` is false.
  void MatchAllAtOnce(const WordLists& words, bool census_to_take) {
    // Few look-ups: the filters are asked at once, and only the buckets are asked for early.
    // Words of 2 and 3 letters need no look-up at all; those of 2 come last, so they are only
    // sought where the longer ones left room.
    const uint64_t held = HeldBelowWindow(words);
    int passed = 0;
    int found = 0;
    uint64_t pairs = 0;
    for (int p = 0; p + 1 < size_; ++p) {
      const uint64_t lengths = census_to_take ? LengthsAt(words, held, p) : lengths_at_[p];
      pairs |= lengths;
      for (uint64_t rest = lengths & ~LengthBit(2); rest != 0; rest &= rest - 1) {
        const int length = std::countr_zero(rest) + 1;
        if (length == 3) {
          finds_[found++] = Find(length, ShortWordAt(words, key_[p], p, length), p);
          continue;
        }
        const WordList& list = words[length];
        const uint64_t mixed = HashAt(p, length);
        if (!FilterPasses(list, mixed)) continue;
        __builtin_prefetch(HomeBucket(list, mixed));
        look_hash_[passed] = mixed;
        look_place_[passed] = static_cast<uint8_t>(p);
        look_length_[passed++] = static_cast<uint8_t>(length);
      }
    }
    found = SearchTables(words, passed, found);
    PlaceInOrder(words, found);
    if ((pairs & LengthBit(2)) == 0) return;
    found = 0;
    for (int p = 0; p + 1 < size_; ++p) {
      if ((words.LengthsOfKey(key_[p]) & LengthBit(2)) != 0 && free_.ContainsAll(p, 2))
        finds_[found++] = Find(2, words.PositionOfPair(key_[p]), p);
    }
    PlaceInOrder(words, found);
  }

  void PlaceInOrder(const WordLists& words, int found) {
    if (found > 1) {
      NoteFirstPairs(found);
      SortFinds(found);
    }
    PlaceFinds(words, found);
  }

  void MatchLengthByLength(const WordLists& words) {
    for (int p = 0; p + 1 < size_; ++p)
      if (first_pair_[key_[p]] == 0) first_pair_[key_[p]] = static_cast<uint8_t>(p + 1);
    // The places of each length, as bits.
    for (uint64_t rest = wanted_; rest != 0; rest &= rest - 1)
      places_[std::countr_zero(rest)] = {};
    for (int p = 0; p + 1 < size_; ++p)
      for (uint64_t rest = lengths_at_[p]; rest != 0; rest &= rest - 1)
        places_[std::countr_zero(rest)][p >> 6] |= uint64_t{1} << (p & 63);
    const int words_in_use = (size_ + 63) >> 6;
    for (uint64_t rest = wanted_; rest != 0;) {
      const int length = 64 - std::countl_zero(rest);
      rest &= ~LengthBit(length);
      int looks = 0;
      int found = 0;
      for (int w = 0; w < words_in_use; ++w) {
        for (uint64_t bits = places_[length - 1][w]; bits != 0; bits &= bits - 1) {
          const int p = 64 * w + std::countr_zero(bits);
          if (!free_.ContainsAll(p, length)) continue;
          if (length <= 3) {
            finds_[found++] = Find(length, ShortWordAt(words, key_[p], p, length), p);
          } else {
            AddLook(looks, words[length], p, length);
          }
        }
      }
      found = LookUp(words, looks, found);
      for (int i = 0; i < found; ++i)
        finds_[i] = WithFirstPair(finds_[i], first_pair_[key_[FindPlace(finds_[i])]]);
      SortFinds(found);
      PlaceFinds(words, found);
    }
    for (int p = 0; p + 1 < size_; ++p)
      first_pair_[key_[p]] = 0;
  }

  // Runs the look-ups noted, the filters first, and notes their finds behind the `found` noted
  // so far. Each step asks for the memory of the next one for all look-ups before it waits for
  // any. Returns the number found.
  int LookUp(const WordLists& words, int looks, int found) {
    int passed = 0;
    for (int i = 0; i < looks; ++i) {
      const WordList& list = words[look_length_[i]];
      if (!FilterPasses(list, look_hash_[i])) continue;
      __builtin_prefetch(HomeBucket(list, look_hash_[i]));
      look_hash_[passed] = look_hash_[i];
      look_place_[passed] = look_place_[i];
      look_length_[passed++] = look_length_[i];
    }
    return SearchTables(words, passed, found);
  }

  // Searches the tables for the look-ups that passed the filters and notes their finds behind
  // the `found` noted so far; returns the number found.
  int SearchTables(const WordLists& words, int passed, int found) {
    for (int i = 0; i < passed; ++i) {
      const int p = look_place_[i];
      const int length = look_length_[i];
      const int position = FindInTable(words[length], look_hash_[i], lowered_.data() + p);
      if (position >= 0) finds_[found++] = Find(length, position, p);
    }
    return found;
  }

  // Gives the finds the first place of their keys: from a scan for a few, from the table of
  // first places for more.
  void NoteFirstPairs(int found) {
    if (found <= 8) {
      for (int i = 0; i < found; ++i) {
        const int p = FindPlace(finds_[i]);
        int first = 0;
        while (key_[first] != key_[p])
          ++first;
        finds_[i] = WithFirstPair(finds_[i], first + 1);
      }
      return;
    }
    for (int p = 0; p + 1 < size_; ++p)
      if (first_pair_[key_[p]] == 0) first_pair_[key_[p]] = static_cast<uint8_t>(p + 1);
    for (int i = 0; i < found; ++i)
      finds_[i] = WithFirstPair(finds_[i], first_pair_[key_[FindPlace(finds_[i])]]);
    for (int p = 0; p + 1 < size_; ++p)
      first_pair_[key_[p]] = 0;
  }

  // Mostly none or one: a plain insertion sort for few.
  void SortFinds(int found) {
    if (found > 16) {
      std::sort(finds_.begin(), finds_.begin() + found);
      return;
    }
    for (int i = 1; i < found; ++i) {
      const uint64_t find = finds_[i];
      int j = i;
      for (; j > 0 && finds_[j - 1] > find; --j)
        finds_[j] = finds_[j - 1];
      finds_[j] = find;
    }
  }

  // Places the finds in their order, each where its letters are still free.
  void PlaceFinds(const WordLists& words, int found) {
    for (int i = 0; i < found; ++i) {
      const int p = FindPlace(finds_[i]);
      const int length = FindLength(finds_[i]);
      if (!free_.ContainsAll(p, length)) continue;
      const std::string_view word = ItemWord(WordAt(words[length], FindPosition(finds_[i])));
      std::memcpy(line_.data() + start_ + p, word.data(), word.size());
      free_.RemoveAll(p, length);
    }
  }

  // ToUpper866 of an ASCII letter clears bit 5.
  void UpperCaseUncovered() {
    free_.ForEach([this](int p) { line_[start_ + p] &= static_cast<uint8_t>(~kLowerBit); });
  }

  std::span<uint8_t> line_;
  const int start_;
  const int size_;
  FreeSet free_;
  std::array<uint8_t, kBigramKeys>& first_pair_;
  // Per window index: the lowered letter, the key of the pair starting there and the lengths
  // worth looking up there.
  std::array<uint8_t, kMatchWindow + 1> lowered_;
  std::array<uint16_t, kMatchWindow> key_;
  std::array<uint64_t, kMatchWindow> lengths_at_;
  uint64_t wanted_ = 0;  // the lengths worth looking up anywhere
  // For each length - 1, the places worth looking up, as 256 bits.
  std::array<std::array<uint64_t, 4>, kLongestWord> places_;
  // The look-ups of one pass (every place has at most one per length) and what they found.
  std::array<uint64_t, kMostLooks> look_hash_;
  std::array<uint8_t, kMostLooks> look_place_;
  std::array<uint8_t, kMostLooks> look_length_;
  std::array<uint64_t, kMostLooks> finds_;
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
