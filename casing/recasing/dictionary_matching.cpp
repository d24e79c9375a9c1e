#include "casing/recasing/dictionary_matching.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <string_view>

#include "casing/text.h"

namespace kase {

namespace {

// A set of window indices, bit p for index p: kWords words of 64 bits, in the caller's frame,
// and one more that stays empty, so that a look past the last index finds nothing there. One
// word for windows of up to 64 letters, four for any.
template <int kWords>
class LetterSet {
 public:
  static constexpr int kMostLetters = kWords == 1 ? 64 : kMatchWindow;

  // The indices 0 to size - 1.
  static LetterSet FirstOf(int size) {
    LetterSet set;
    for (int w = 0; w < kWords && size > 64 * w; ++w)
      set.bits_[w] = Ones(std::min(size - 64 * w, 64));
    return set;
  }
  // True when p to p + length - 1 (length 1 to 64) are all in the set.
  bool ContainsAll(int p, int length) const {
    const uint64_t wanted = Ones(length);
    return (From(p) & wanted) == wanted;
  }
  // Adds p + i for every bit i of `bits`; all of them lie in the window.
  void Add(int p, uint64_t bits) {
    if constexpr (kWords == 1) {
      bits_[0] |= bits << p;
    } else {
      const int bit = p & 63;
      bits_[p >> 6] |= bits << bit;
      bits_[(p >> 6) + 1] |= bits >> 1 >> (63 - bit);
    }
  }
  void RemoveAll(int p, int length) {
    const uint64_t covered = Ones(length);
    if constexpr (kWords == 1) {
      bits_[0] &= ~(covered << p);
    } else {
      const int bit = p & 63;
      bits_[p >> 6] &= ~(covered << bit);
      bits_[(p >> 6) + 1] &= ~(covered >> 1 >> (63 - bit));
    }
  }
  void AddAll(const LetterSet& other) {
    for (int w = 0; w < kWords; ++w)
      bits_[w] |= other.bits_[w];
  }
  // Calls `f` with every index in the set, in ascending order.
  template <typename F>
  void ForEach(F f) const {
    for (int w = 0; w < kWords; ++w)
      for (uint64_t rest = bits_[w]; rest != 0; rest &= rest - 1)
        f(64 * w + std::countr_zero(rest));
  }
  // Calls `f`, in ascending order, with every p such that p to p + length - 1 (2 or 3) are all
  // in the set.
  template <int kLength, typename F>
  void ForEachRun(F f) const {
    for (int w = 0; w < kWords; ++w)
      for (uint64_t runs = RunsAt<kLength>(w); runs != 0; runs &= runs - 1)
        f(64 * w + std::countr_zero(runs));
  }
  template <int kLength>
  bool HasRun() const {
    uint64_t runs = 0;
    for (int w = 0; w < kWords; ++w)
      runs |= RunsAt<kLength>(w);
    return runs != 0;
  }
  // The 8 indices from p on (a multiple of 8), index p in bit 0.
  unsigned EightFrom(int p) const {
    return static_cast<unsigned>(bits_[p >> 6] >> (p & 63)) & 0xFF;
  }

 private:
  // n from 1 to 64 ones.
  static uint64_t Ones(int n) { return ~uint64_t{0} >> (64 - n); }
  // The p in word w such that p to p + length - 1 are all in the set.
  template <int kLength>
  uint64_t RunsAt(int w) const {
    uint64_t runs = bits_[w];
    for (int k = 1; k < kLength; ++k)
      runs &= bits_[w] >> k | bits_[w + 1] << (64 - k);
    return runs;
  }
  // The 64 indices from p on, index p in bit 0.
  uint64_t From(int p) const {
    if constexpr (kWords == 1) {
      return bits_[0] >> p;
    } else {
      const int w = p >> 6;
      const int bit = p & 63;
      return bits_[w] >> bit | bits_[w + 1] << 1 << (63 - bit);
    }
  }

  std::array<uint64_t, kWords + 1> bits_{};
};

// For 8 bits, 8 bytes that hold the lower-case bit in the places of the bits set.
inline constexpr std::array<uint64_t, 256> kLowerBitsOf = [] {
  std::array<uint64_t, 256> bytes{};
  for (int bits = 0; bits < 256; ++bits)
    for (int i = 0; i < 8; ++i)
      if ((bits >> i & 1) != 0) bytes[bits] |= uint64_t{kLowerBit} << (8 * i);
  return bytes;
}();

inline constexpr uint64_t kEachByte = 0x0101010101010101ULL;

// Bit i set when byte i of `letters` is an upper-case letter.
constexpr uint64_t UpperCaseOf8(uint64_t letters) {
  return ((~letters >> 5) & kEachByte) * 0x0102040810204080ULL >> 56;
}

// Bit i set when letter i of `word` (4 to 64 letters) is upper case; eight letters at a time,
// the last eight (or four) overlapping.
uint64_t UpperCaseOf(std::string_view word) {
  const int n = static_cast<int>(word.size());
  if (n >= 8) {
    uint64_t upper = 0;
    uint64_t eight;
    for (int at = 0; at + 8 < n; at += 8) {
      std::memcpy(&eight, word.data() + at, 8);
      upper |= UpperCaseOf8(eight) << at;
    }
    std::memcpy(&eight, word.data() + n - 8, 8);
    return upper | UpperCaseOf8(eight) << (n - 8);
  }
  uint32_t first;
  uint32_t last;
  std::memcpy(&first, word.data(), 4);
  std::memcpy(&last, word.data() + n - 4, 4);
  const uint64_t upper = UpperCaseOf8(first | uint64_t{last} << 32);
  return (upper & 0xF) | (upper >> 4) << (n - 4);
}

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

// Words of 2 and 3 letters come from the tables of their case, not from the lists.
inline constexpr uint64_t kShortLengths = LengthBit(2) | LengthBit(3);

// A word of 4 letters or more found at a place, packed so that sorting the numbers puts the
// finds in the order in which the walk over lengths, keys, words and occurrences meets them:
// longer words first (6 bits), then the first place of the key (8 bits), then the word's list
// position (14 bits), then the place (8 bits).
constexpr uint64_t Find(int length, int position, int p) {
  return uint64_t(kLongestWord - length) << 30 | uint64_t(position) << 8 | uint64_t(p);
}
constexpr uint64_t WithFirstPlace(uint64_t find, int first_place) {
  return find | uint64_t(first_place) << 22;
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

// A word of 2 or 3 letters found at a place: its case (ShortWordCase) in bits 0 to 7, the place
// in bits 8 to 15; for the walk's order, the third letter (words of 3 letters with one key stand
// in the list in the order of their third letters) in bits 16 to 20 and the first place of the
// key in bits 24 to 31.
constexpr uint32_t ShortFind(int p, uint8_t word_case) {
  return uint32_t(p) << 8 | word_case;
}
constexpr uint32_t WithOrder(uint32_t find, int first_place, int third) {
  return find | uint32_t(first_place) << 24 | uint32_t(third) << 16;
}
constexpr int ShortFindPlace(uint32_t find) {
  return static_cast<int>(find >> 8 & 0xFF);
}
constexpr uint8_t ShortFindCase(uint32_t find) {
  return static_cast<uint8_t>(find);
}

// Mostly none or a few: a plain insertion sort for few.
template <typename T>
void SortFew(T* first, int count) {
  if (count > 16) {
    std::sort(first, first + count);
    return;
  }
  for (int i = 1; i < count; ++i) {
    const T value = first[i];
    int j = i;
    for (; j > 0 && first[j - 1] > value; --j)
      first[j] = first[j - 1];
    first[j] = value;
  }
}

// The look-ups of one pass at most; more go length by length.
constexpr int kMostLooks = 256;

// The walk tries, for each length from the longest down, each key in order of first appearance,
// each word of the key in list order, each occurrence of the key left to right, and places the
// word where its letters are all still free. A list holds no two words equal but for case, so at
// a place at most one word of a length fits, and its letters never change (a match only changes
// their case). The walk thus comes down to: find the words at each place, then place them in the
// walk's order, each if its letters are still free when its turn comes.
//
// Words of 4 letters or more are looked up in the hash table of each length, only for the
// lengths of the words that begin with the four letters there; when that makes many look-ups,
// they go length by length, longest first, and skip the places that longer words have covered.
// Words of 3 and then 2 letters are only sought where the longer ones left room, in the tables
// of their case. Where no letter pair occurs twice in the window, the walk meets the words of
// one length left to right, which is asked only where the order matters.
//
// Placing a word only notes which of its letters are upper case; the window is written once, at
// the end, eight letters at a time. For windows of 4 letters or more.
template <int kWords>
class Matcher {
 public:
  Matcher(std::span<uint8_t> line, int start, int size, MatchScratch& scratch)
      : line_(line),
        start_(start),
        size_(size),
        free_(Letters::FirstOf(size)),
        first_pair_(scratch.first_pair) {}

  void Run(const WordLists& words) {
    Lower();
    if (MatchWhole(words)) return;
    NoteKeys();
    if (size_ > 4) MatchLongWords(words);
    MatchShortWords<3>(words);
    MatchShortWords<2>(words);
    upper_.AddAll(free_);  // uncovered letters
    Write();
  }

 private:
  using Letters = LetterSet<kWords>;
  static constexpr int kMost = Letters::kMostLetters;

  // Eight letters at a time where the line holds eight from there; what lies behind the window
  // is never read as a letter.
  void Lower() {
    const uint8_t* from = line_.data() + start_;
    const int readable = static_cast<int>(line_.size()) - start_;
    int p = 0;
    for (; p < size_ && p + 8 <= readable; p += 8) {
      uint64_t eight;
      std::memcpy(&eight, from + p, 8);
      eight |= kEachByte * kLowerBit;
      std::memcpy(lowered_.data() + p, &eight, 8);
    }
    for (; p < size_; ++p)
      lowered_[p] = from[p] | kLowerBit;
  }

  // Writes the window: each letter lowered unless `upper_` holds it. Eight letters at a time;
  // the last eight keep the bytes behind the window where the line holds them.
  void Write() {
    uint8_t* to = line_.data() + start_;
    const int writable = static_cast<int>(line_.size()) - start_;
    for (int p = 0; p < size_; p += 8) {
      uint64_t eight;
      std::memcpy(&eight, lowered_.data() + p, 8);
      eight &= ~kLowerBitsOf[upper_.EightFrom(p)];
      const int letters = std::min(size_ - p, 8);
      if (letters < 8) {
        if (p + 8 > writable) {
          for (int i = 0; i < letters; ++i)
            to[p + i] = static_cast<uint8_t>(eight >> 8 * i);
          return;
        }
        uint64_t behind;
        std::memcpy(&behind, to + p, 8);
        const uint64_t kept = ~uint64_t{0} << 8 * letters;
        eight = (eight & ~kept) | (behind & kept);
      }
      std::memcpy(to + p, &eight, 8);
    }
  }

  int KeyAt(int p) const { return 26 * (lowered_[p] - 'a') + (lowered_[p + 1] - 'a'); }
  // From the keys, once NoteKeys has noted them.
  int TrigramAt(int p) const { return 26 * key_[p] + (lowered_[p + 2] - 'a'); }
  int QuadgramAt(int p) const { return 26 * TrigramAt(p) + (lowered_[p + 3] - 'a'); }

  void NoteKeys() {
    for (int p = 0; p + 1 < size_; ++p)
      key_[p] = static_cast<uint16_t>(KeyAt(p));
  }

  // True when a key occurs twice in the window. When none does, each key's first place is its
  // own, and the walk meets the words of one length left to right. Asked for only where the
  // order matters. Notes the first place of each key in the scratch table, which needs no
  // clearing: every key of the window is written before it is read.
  bool KeyTwice() {
    if (key_twice_ < 0) {
      for (int p = size_ - 2; p >= 0; --p)
        first_pair_[key_[p]] = static_cast<uint8_t>(p);
      int elsewhere = 0;
      for (int p = 0; p + 1 < size_; ++p)
        elsewhere |= first_pair_[key_[p]] ^ p;
      key_twice_ = elsewhere != 0;
    }
    return key_twice_ != 0;
  }

  // The first place of the key at p, after KeyTwice.
  int FirstPlace(int p) const { return first_pair_[key_[p]]; }

  // Since the walk tries the longest words first, a word that is the whole window is placed at
  // once and nothing else can be: often an identifier is one word of the dictionary. True when
  // it was; the word is then written as it stands.
  bool MatchWhole(const WordLists& words) {
    if (size_ > kLongestWord) return false;
    const int key = KeyAt(0);
    // Past 16 letters the table by quadgram only knows groups of lengths, which may be empty.
    const int quadgram = (26 * key + (lowered_[2] - 'a')) * 26 + (lowered_[3] - 'a');
    const uint64_t lengths = words.LengthsOfQuadgram(quadgram) & words.LengthsHeld();
    if ((lengths & LengthBit(size_)) == 0) return false;
    const WordList& list = words[size_];
    const uint64_t mixed = HashAt(0, size_);
    if (!FilterPasses(list, mixed)) return false;
    const int position = FindInTable(list, mixed, lowered_.data());
    if (position < 0) return false;
    std::memcpy(line_.data() + start_, ItemWord(WordAt(list, position)).data(), size_);
    return true;
  }

  void MatchLongWords(const WordLists& words) {
    // Lengths of 4 letters or more, shorter than the window: MatchWhole tried its own length.
    const uint64_t held = words.LengthsHeld() & ~kShortLengths & LengthsUpTo(size_ - 1);
    if (held == 0) return;
    // A window of up to 25 letters has at most 252 places and lengths to look up; only longer
    // ones are counted first.
    if (size_ <= 25 || TakeCensus(words, held) <= kMostLooks) {
      MatchAllAtOnce(words, held, size_ <= 25);
    } else {
      MatchLengthByLength(words);
    }
  }

  // The lengths worth looking up at p (at least 4 letters before the window's end): those of
  // the words that begin with the four letters there, among `held`, that fit in the window.
  uint64_t LengthsAt(const WordLists& words, uint64_t held, int p) const {
    return words.LengthsOfQuadgram(QuadgramAt(p)) & held & LengthsUpTo(size_ - p);
  }

  // LengthsAt for every place; returns the number of look-ups that makes.
  int TakeCensus(const WordLists& words, uint64_t held) {
    wanted_ = 0;
    int looks = 0;
    for (int p = 0; p + 4 <= size_; ++p) {
      lengths_at_[p] = LengthsAt(words, held, p);
      wanted_ |= lengths_at_[p];
      looks += std::popcount(lengths_at_[p]);
    }
    return looks;
  }

  uint64_t HashAt(int p, int length) const {
    return WordHash(reinterpret_cast<const char*>(lowered_.data()) + p, length);
  }

  // Every look-up at once: with few, the places that longer words cover cost little. The
  // filters are asked at once, and only the buckets are asked for early. The census is taken on
  // the way unless `census_to_take` is false.
  void MatchAllAtOnce(const WordLists& words, uint64_t held, bool census_to_take) {
    int passed = 0;
    for (int p = 0; p + 4 <= size_; ++p) {
      const uint64_t lengths = census_to_take ? LengthsAt(words, held, p) : lengths_at_[p];
      for (uint64_t rest = lengths; rest != 0; rest &= rest - 1) {
        const int length = std::countr_zero(rest) + 1;
        const WordList& list = words[length];
        const uint64_t mixed = HashAt(p, length);
        if (!FilterPasses(list, mixed)) continue;
        __builtin_prefetch(HomeBucket(list, mixed));
        look_hash_[passed] = mixed;
        look_place_[passed] = static_cast<uint8_t>(p);
        look_length_[passed++] = static_cast<uint8_t>(length);
      }
    }
    const int found = SearchTables(words, passed);
    if (found > 1) {
      KeyTwice();
      for (int i = 0; i < found; ++i)
        finds_[i] = WithFirstPlace(finds_[i], FirstPlace(FindPlace(finds_[i])));
      SortFew(finds_.data(), found);
    }
    PlaceFinds(words, found);
  }

  void MatchLengthByLength(const WordLists& words) {
    KeyTwice();
    // The places of each length, as bits.
    for (uint64_t rest = wanted_; rest != 0; rest &= rest - 1)
      places_[std::countr_zero(rest)] = {};
    for (int p = 0; p + 4 <= size_; ++p)
      for (uint64_t rest = lengths_at_[p]; rest != 0; rest &= rest - 1)
        places_[std::countr_zero(rest)][p >> 6] |= uint64_t{1} << (p & 63);
    const int words_in_use = (size_ + 63) >> 6;
    for (uint64_t rest = wanted_; rest != 0;) {
      const int length = 64 - std::countl_zero(rest);
      rest &= ~LengthBit(length);
      int looks = 0;
      for (int w = 0; w < words_in_use; ++w) {
        for (uint64_t bits = places_[length - 1][w]; bits != 0; bits &= bits - 1) {
          const int p = 64 * w + std::countr_zero(bits);
          if (!free_.ContainsAll(p, length)) continue;
          const uint64_t mixed = HashAt(p, length);
          __builtin_prefetch(FilterWord(words[length], mixed));
          look_hash_[looks] = mixed;
          look_place_[looks] = static_cast<uint8_t>(p);
          look_length_[looks++] = static_cast<uint8_t>(length);
        }
      }
      const int found = LookUp(words, looks);
      for (int i = 0; i < found; ++i)
        finds_[i] = WithFirstPlace(finds_[i], FirstPlace(FindPlace(finds_[i])));
      SortFew(finds_.data(), found);
      PlaceFinds(words, found);
    }
  }

  // Runs the look-ups noted, the filters first, and returns the number found. Each step asks
  // for the memory of the next one for all look-ups before it waits for any.
  int LookUp(const WordLists& words, int looks) {
    int passed = 0;
    for (int i = 0; i < looks; ++i) {
      const WordList& list = words[look_length_[i]];
      if (!FilterPasses(list, look_hash_[i])) continue;
      __builtin_prefetch(HomeBucket(list, look_hash_[i]));
      look_hash_[passed] = look_hash_[i];
      look_place_[passed] = look_place_[i];
      look_length_[passed++] = look_length_[i];
    }
    return SearchTables(words, passed);
  }

  // Searches the tables for the look-ups that passed the filters and notes their finds; returns
  // the number found.
  int SearchTables(const WordLists& words, int passed) {
    int found = 0;
    for (int i = 0; i < passed; ++i) {
      const int p = look_place_[i];
      const int length = look_length_[i];
      const int position = FindInTable(words[length], look_hash_[i], lowered_.data() + p);
      if (position >= 0) finds_[found++] = Find(length, position, p);
    }
    return found;
  }

  // Places the finds in their order, each where its letters are still free.
  void PlaceFinds(const WordLists& words, int found) {
    for (int i = 0; i < found; ++i) {
      const int p = FindPlace(finds_[i]);
      const int length = FindLength(finds_[i]);
      if (free_.ContainsAll(p, length))
        PlaceWord(p, ItemWord(WordAt(words[length], FindPosition(finds_[i]))));
    }
  }

  void PlaceWord(int p, std::string_view word) {
    upper_.Add(p, UpperCaseOf(word));
    free_.RemoveAll(p, static_cast<int>(word.size()));
  }

  // The words of kLength (2 or 3) letters wherever their letters are all free.
  template <int kLength>
  void MatchShortWords(const WordLists& words) {
    auto case_at = [&](int p) {
      return kLength == 2 ? words.PairCase(key_[p]) : words.TripleCase(TrigramAt(p));
    };
    if (!free_.template HasRun<kLength>()) return;
    // Where at least one in eight of the letter pairs or triples is a word, words overlap almost
    // everywhere: the order is asked at once, and without a key twice, each word found is
    // placed at once and the places it covers are skipped.
    constexpr int kAll = kLength == 2 ? kBigramKeys : kTrigrams;
    if (8 * words[kLength].count > kAll && !KeyTwice()) {
      for (int p = 0; p + kLength <= size_; ++p) {
        if (!free_.ContainsAll(p, kLength)) continue;
        if (const uint8_t word_case = case_at(p); word_case != 0) {
          PlaceShortWord(p, kLength, word_case);
          p += kLength - 1;
        }
      }
      return;
    }
    // Elsewhere they seldom overlap, and then the order does not matter.
    int found = 0;
    int last = -kLength;  // the place of the last find
    bool overlap = false;
    free_.template ForEachRun<kLength>([&](int p) {
      const uint8_t word_case = case_at(p);
      if (word_case == 0) return;
      overlap |= p - last < kLength;
      last = p;
      short_finds_[found++] = ShortFind(p, word_case);
    });
    if (overlap && KeyTwice()) {
      for (int i = 0; i < found; ++i) {
        const int p = ShortFindPlace(short_finds_[i]);
        short_finds_[i] =
            WithOrder(short_finds_[i], FirstPlace(p), kLength == 3 ? lowered_[p + 2] - 'a' : 0);
      }
      SortFew(short_finds_.data(), found);
    }
    for (int i = 0; i < found; ++i) {
      const int p = ShortFindPlace(short_finds_[i]);
      if (!overlap || free_.ContainsAll(p, kLength))
        PlaceShortWord(p, kLength, ShortFindCase(short_finds_[i]));
    }
  }

  void PlaceShortWord(int p, int length, uint8_t word_case) {
    upper_.Add(p, word_case & ~kShortWordHeld);
    free_.RemoveAll(p, length);
  }

  std::span<uint8_t> line_;
  const int start_;
  const int size_;
  Letters free_;   // the letters no word covers yet
  Letters upper_;  // the letters the placed words have in upper case
  std::array<uint8_t, kBigramKeys>& first_pair_;
  // Per window index: the lowered letter (and room to read eight from any index), the key of
  // the pair starting there and the lengths worth looking up there.
  std::array<uint8_t, kMost + 8> lowered_{};
  std::array<uint16_t, kMost> key_;
  int key_twice_ = -1;  // not yet known
  std::array<uint64_t, kMost> lengths_at_;
  uint64_t wanted_ = 0;  // the lengths worth looking up anywhere
  // For each length - 1, the places worth looking up, as bits.
  std::array<std::array<uint64_t, kWords>, kLongestWord> places_;
  // The look-ups of one pass (every place has at most one per length) and what they found.
  std::array<uint64_t, kMostLooks> look_hash_;
  std::array<uint8_t, kMostLooks> look_place_;
  std::array<uint8_t, kMostLooks> look_length_;
  std::array<uint64_t, kMostLooks> finds_;
  std::array<uint32_t, kMost> short_finds_;
};

// An identifier of 1 to 3 letters, without the Matcher: the whole of it, else a word of 2
// letters at the first place, else at the second (a second key comes after the first, or is the
// same key, met left to right).
void MatchFewLetters(std::span<uint8_t> letters, const WordLists& words) {
  uint8_t lowered[3] = {};
  for (std::size_t i = 0; i < letters.size(); ++i)
    lowered[i] = letters[i] | kLowerBit;
  auto key_at = [&](int p) { return 26 * (lowered[p] - 'a') + (lowered[p + 1] - 'a'); };
  unsigned upper = 1;  // bit i: letter i is written upper case
  if (letters.size() == 2) {
    const unsigned word_case = words.PairCase(key_at(0));
    upper = word_case != 0 ? word_case & 3 : 3;
  } else if (letters.size() == 3) {
    if (const unsigned whole = words.TripleCase(26 * key_at(0) + (lowered[2] - 'a')); whole != 0) {
      upper = whole & 7;
    } else if (const unsigned first = words.PairCase(key_at(0)); first != 0) {
      upper = (first & 3) | 4;
    } else {
      const unsigned second = words.PairCase(key_at(1));
      upper = second != 0 ? (second & 3) << 1 | 1 : 7;
    }
  }
  for (std::size_t i = 0; i < letters.size(); ++i)
    letters[i] = static_cast<uint8_t>(lowered[i] & ~((upper >> i & 1) * kLowerBit));
}

}  // namespace

void MatchIdentifier(std::span<uint8_t> line, int start, int end, const WordLists& words,
                     MatchScratch& scratch) {
  if (start > end) return;
  if (end - start > kMatchWindow - 1) start = end - (kMatchWindow - 1);
  assert(start >= 0 && end < static_cast<int>(line.size()));
  assert(std::all_of(line.begin() + start, line.begin() + end + 1, IsAsciiLetter));
  const int size = end - start + 1;
  if (size <= 3) {
    MatchFewLetters(line.subspan(start, size), words);
  } else if (size <= 64) {
    Matcher<1>(line, start, size, scratch).Run(words);
  } else {
    Matcher<4>(line, start, size, scratch).Run(words);
  }
}

}  // namespace kase
