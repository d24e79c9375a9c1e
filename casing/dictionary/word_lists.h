#pragma once
// The in-memory dictionary: one sorted list per word length from 2 to 64, each with an index by
// the word's leading letter pair (its WordKey) and a hash table by the word's lowered letters, so
// that a lookup never scans a list.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "casing/text.h"

namespace kase {

inline constexpr int kShortestWord = 2;
inline constexpr int kLongestWord = 64;
inline constexpr int16_t kListLimit = 16380;  // most entries one list can hold
inline constexpr int16_t kGrowthStep = 5;
inline constexpr int kBigramKeys = 676;  // WordKey 0 ("aa") to 675 ("zz")
inline constexpr int kBigramIndexSize = kBigramKeys + 1;
inline constexpr int kTrigrams = 26 * kBigramKeys;  // the first three letters of a word
inline constexpr int kQuadgrams = 26 * kTrigrams;   // the first four letters of a word

// The key of a word's first two letters, ignoring case: 0 for "aa" to 675 for "zz".
constexpr int16_t WordKey(uint8_t first, uint8_t second) {
  return static_cast<int16_t>(26 * (LowerTable(first) - 'a') + (LowerTable(second) - 'a'));
}

// The number of a word's first three letters, ignoring case: 0 for "aaa" to 17575 for "zzz".
constexpr int Trigram(uint8_t first, uint8_t second, uint8_t third) {
  return 26 * WordKey(first, second) + (LowerTable(third) - 'a');
}

// The number of a word's first four letters, ignoring case: 0 for "aaaa" to 456975 for "zzzz".
constexpr int Quadgram(uint8_t first, uint8_t second, uint8_t third, uint8_t fourth) {
  return 26 * Trigram(first, second, third) + (LowerTable(fourth) - 'a');
}

// True for 2 to 64 ASCII letters and nothing else.
bool IsWord(std::string_view text);

// Longer words sort first; words of one length compare on their lowered letters, as unsigned
// bytes. Negative, 0 or positive.
int CompareWords(std::string_view a, std::string_view b);

// One dictionary entry: a length byte and the letters in the case they were supplied, stored in
// exactly that many bytes. Only a pointer to it is ever handled. Items made by a bulk load lie
// side by side in the storage of the lists they were loaded into (a bit of the length byte says
// so): such an item stays valid until those lists are released, even after Take hands it out.
struct WordItem;

inline constexpr uint8_t kItemLengthMask = 0x7F;

// A new item for a word that passes IsWord; nullptr when memory is exhausted. The caller owns it
// until it hands it to WordLists::Insert or FreeWordItem.
WordItem* NewWordItem(std::string_view word);
// Releases an item that no list holds; for an item in the lists' own storage it does nothing.
void FreeWordItem(WordItem* item);
int16_t ItemKey(const WordItem* item);
inline std::string_view ItemWord(const WordItem* item) {
  const auto* bytes = reinterpret_cast<const char*>(item);
  return {bytes + 1, static_cast<std::size_t>(static_cast<uint8_t>(bytes[0]) & kItemLengthMask)};
}

// ASCII letters only: a letter is lowered by setting bit 5.
inline constexpr uint8_t kLowerBit = 0x20;

// WordHash: the hash of n (2 to 64) ASCII letters, the same for any spelling of them, in a few
// steps whatever the length: it folds in, each lowered at once, the first eight letters, for
// longer words the eight in the middle, and the last eight (shorter words: two overlapping
// pieces), each with a multiplication; a last product spreads it over all 64 bits. Long words
// that differ only outside those letters share a hash, and a look-up tells them apart by their
// letters. The table's bucket and the filter's word come from the high bits, the slot's tag and
// the filter's bits from the low bits.
inline uint64_t WordHash(const char* letters, int n) {
  constexpr uint64_t kLowerBits = 0x2020202020202020ULL;
  constexpr uint64_t kFold = 0x9FB21C651E98DF25ULL;
  auto load = [&](int at, auto chunk) {
    std::memcpy(&chunk, letters + at, sizeof chunk);
    return uint64_t{chunk};
  };
  auto fold = [&](uint64_t h, uint64_t chunk) { return (h ^ (chunk | kLowerBits)) * kFold; };
  uint64_t h = static_cast<uint64_t>(n) * 0xC2B2AE3D27D4EB4FULL;
  if (n >= 8) {
    h = fold(h, load(0, uint64_t{}));
    if (n > 16) h = fold(h, load(n / 2 - 4, uint64_t{}));
    if (n > 8) h = fold(h, load(n - 8, uint64_t{}));
  } else if (n >= 4) {
    h = fold(h, load(0, uint32_t{}) | load(n - 4, uint32_t{}) << 32);
  } else {
    h = fold(h, load(0, uint16_t{}) | load(n - 1, uint8_t{}) << 16);
  }
  h *= 0x9E3779B97F4A7C15ULL;
  return h ^ h >> 29;
}

// The hash table of a list: buckets of 16 words, one cache line each. Words 0 to 14 are slots:
// 0 when free, otherwise an entry's position + 1 in the low 14 bits under a tag of 18 bits from
// the entry's WordHash. Word 15 counts the entries that moved on past the bucket because
// it was full; a search goes on to the next bucket only while that count is not 0.
inline constexpr int kBucketWords = 16;
inline constexpr int kSlotsPerBucket = 15;
inline constexpr int kSlotPositionBits = 14;
inline constexpr uint32_t kSlotPositionMask = (uint32_t{1} << kSlotPositionBits) - 1;
// Behind the buckets lies the table's filter, a power of two 64-bit words, one or two for each
// bucket: every entry sets two bits, chosen by its mixed hash, in one word. Letters whose two
// bits are not both set are no word of the list, which most look-ups learn there, from memory a
// quarter of the table's size or less. A removed entry's bits stay until the filter is made anew.

// The case of a word of 2 or 3 letters in a byte that is never 0: kShortWordHeld, and bit i set
// when letter i is upper case.
inline constexpr uint8_t kShortWordHeld = 0x80;
constexpr uint8_t ShortWordCase(std::string_view word) {
  uint8_t bits = kShortWordHeld;
  for (std::size_t i = 0; i < word.size(); ++i)
    bits |= static_cast<uint8_t>((static_cast<uint8_t>(word[i]) & kLowerBit) == 0) << i;
  return bits;
}

// A set of word lengths 1 to 64 as the bits of a number: bit L - 1 stands for length L.
constexpr uint64_t LengthBit(int length) {
  return uint64_t{1} << (length - 1);
}

// The lengths of each group of long lengths in the table by first four letters (17 to 24, 25
// to 40, 41 to 64), as LengthBits, by the table's three group bits.
constexpr uint64_t LengthsFrom(int shortest, int longest) {
  return (LengthBit(longest) - LengthBit(shortest)) | LengthBit(longest);
}
inline constexpr std::array<uint64_t, 8> kGroupLengths = [] {
  constexpr uint64_t kGroups[3] = {LengthsFrom(17, 24), LengthsFrom(25, 40), LengthsFrom(41, 64)};
  std::array<uint64_t, 8> lengths{};
  for (int bits = 0; bits < 8; ++bits)
    for (int g = 0; g < 3; ++g)
      if ((bits >> g & 1) != 0) lengths[bits] |= kGroups[g];
  return lengths;
}();

// One list, read through WordLists: only WordLists changes it, so its index and its table stay
// right.
struct WordList {
  WordItem** entries = nullptr;  // ascending by CompareWords
  int16_t count = 0;
  int16_t capacity = 0;
  int16_t growth_step = kGrowthStep;
  // 677 entries while capacity is not 0: entry k is the number of entries whose key is below k.
  uint16_t* bigram_index = nullptr;
  // The hash table, bucket_count buckets, present once the list has held a word, and its
  // filter, 2^(64 - filter_shift) words.
  uint32_t* buckets = nullptr;
  uint32_t bucket_count = 0;
  uint64_t* filter = nullptr;
  int filter_shift = 0;
  // Entries removed since the filter was last made.
  int16_t filter_removals = 0;
  // Entries whose items NewWordItem made (the others lie in the lists' storage).
  int16_t loose = 0;
};

inline const WordItem* WordAt(const WordList& list, int position) {
  return list.entries[position];
}

inline uint64_t HomeBucketIndex(const WordList& list, uint64_t mixed) {
  return (mixed >> 32) * list.bucket_count >> 32;
}

// The bucket where the search for a WordHash starts (the list has a table).
inline const uint32_t* HomeBucket(const WordList& list, uint64_t mixed) {
  return list.buckets + HomeBucketIndex(list, mixed) * kBucketWords;
}

// The filter word of a WordHash, and the two bits that it sets there.
inline const uint64_t* FilterWord(const WordList& list, uint64_t mixed) {
  return list.filter + (mixed >> list.filter_shift);
}
constexpr uint64_t FilterBits(uint64_t mixed) {
  return uint64_t{1} << (mixed >> 18 & 63) | uint64_t{1} << (mixed >> 24 & 63);
}

// False when the list surely holds no word with this WordHash. The list has held words.
inline bool FilterPasses(const WordList& list, uint64_t mixed) {
  const uint64_t bits = FilterBits(mixed);
  return (*FilterWord(list, mixed) & bits) == bits;
}

// False when the list surely holds no word with this WordHash.
inline bool MayHold(const WordList& list, uint64_t mixed) {
  return list.count != 0 && FilterPasses(list, mixed);
}

// The slots 0 to 14 of a bucket whose tag is `tag`, as bits.
inline unsigned SlotsTagged(const uint32_t* bucket, uint32_t tag) {
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi32(static_cast<int>(tag));
  const __m128i tags = _mm_set1_epi32(static_cast<int>(~kSlotPositionMask));
  auto equal = [&](int s) {
    const __m128i slots = _mm_load_si128(reinterpret_cast<const __m128i*>(bucket + s));
    return _mm_cmpeq_epi32(_mm_and_si128(slots, tags), want);
  };
  // Four lanes of 32 bits make eight of 16: one mask of 16 bits, two for each slot.
  const __m128i low = _mm_packs_epi32(equal(0), equal(4));
  const __m128i high = _mm_packs_epi32(equal(8), equal(12));
  const auto lanes = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
  return lanes & ((1u << kSlotsPerBucket) - 1);
#else
  unsigned tagged = 0;
  for (int s = 0; s < kSlotsPerBucket; ++s)
    tagged |= static_cast<unsigned>((bucket[s] & ~kSlotPositionMask) == tag) << s;
  return tagged;
#endif
}

// True when the ASCII letters of `word`, lowered, equal as many bytes of `lowered`; compared
// eight bytes at a time, the last ones overlapping.
inline bool EqualsLowered(std::string_view word, const uint8_t* lowered) {
  const std::size_t n = word.size();
  auto differ = [&](std::size_t at, auto chunk) {
    decltype(chunk) a, b;
    std::memcpy(&a, word.data() + at, sizeof a);
    std::memcpy(&b, lowered + at, sizeof b);
    return ((a | static_cast<decltype(chunk)>(0x2020202020202020ULL)) ^ b) != 0;
  };
  if (n >= 8) {
    for (std::size_t at = 0; at + 8 < n; at += 8)
      if (differ(at, uint64_t{})) return false;
    return !differ(n - 8, uint64_t{});
  }
  if (n >= 4) return !differ(0, uint32_t{}) && !differ(n - 4, uint32_t{});
  return !differ(0, uint16_t{}) && !differ(n - 2, uint16_t{});
}

// The position of the entry whose lowered letters are `lowered` (as many as the list's word
// length), found in the table through their WordHash, the filter passed; -1 when the
// list holds no such word.
inline int FindInTable(const WordList& list, uint64_t mixed, const uint8_t* lowered) {
  const uint32_t tag = static_cast<uint32_t>(mixed) << kSlotPositionBits;
  const uint32_t* bucket = HomeBucket(list, mixed);
  const uint32_t* const end = list.buckets + std::size_t{list.bucket_count} * kBucketWords;
  for (uint32_t visited = 0; visited < list.bucket_count; ++visited) {
    for (unsigned tagged = SlotsTagged(bucket, tag); tagged != 0; tagged &= tagged - 1) {
      const uint32_t slot = bucket[__builtin_ctz(tagged)];
      if ((slot & kSlotPositionMask) == 0) continue;  // a free slot, when the tag is 0
      const int position = static_cast<int>(slot & kSlotPositionMask) - 1;
      if (EqualsLowered(ItemWord(list.entries[position]), lowered)) return position;
    }
    if (bucket[kSlotsPerBucket] == 0) return -1;
    bucket += kBucketWords;
    if (bucket == end) bucket = list.buckets;
  }
  return -1;
}

// FindInTable with the filter asked first.
inline int FindLowered(const WordList& list, uint64_t mixed, const uint8_t* lowered) {
  return MayHold(list, mixed) ? FindInTable(list, mixed, lowered) : -1;
}

struct FindResult {
  bool found = false;
  int16_t position = 0;  // the first entry that does not sort before the probe
};

FindResult FindWord(const WordList& list, const WordItem* probe);

enum class AddResult { kAdded, kListFull, kNoMemory };

// Words collected in file order, waiting to go into empty lists at once. It keeps them as items,
// packed by length, and the lists take that storage over: nothing is copied, and a list's items
// lie side by side in memory, in list order, whatever the order of the file.
class WordBatch {
 public:
  // Adds a word that passes IsWord.
  void Add(std::string_view word);

 private:
  friend class WordLists;
  // The items of one length back to back, in chunks so that growing never copies.
  struct SameLength {
    std::vector<std::unique_ptr<uint8_t[]>> chunks;
    std::size_t count = 0;
  };
  static constexpr std::size_t kChunkItems = 1024;
  std::array<SameLength, kLongestWord + 1> by_length_;
};

// The 63 lists, indexed directly by word length, and the longest length holding words.
class WordLists {
 public:
  WordLists() = default;
  WordLists(const WordLists&) = delete;
  WordLists& operator=(const WordLists&) = delete;
  ~WordLists() { ReleaseWordLists(); }

  const WordList& operator[](int length) const { return lists_[length]; }

  // Exchanges the whole dictionary with `other`'s.
  void Swap(WordLists& other) noexcept {
    std::swap(lists_, other.lists_);
    std::swap(longest_length_, other.longest_length_);
    std::swap(lengths_held_, other.lengths_held_);
    std::swap(lengths_of_key_, other.lengths_of_key_);
    std::swap(lengths_of_quadgram_, other.lengths_of_quadgram_);
    std::swap(pair_case_, other.pair_case_);
    std::swap(triple_case_, other.triple_case_);
    std::swap(storage_, other.storage_);
  }

  // LongestLength: the greatest length whose list holds words; unchanged when all are empty.
  uint8_t longest_length() const { return longest_length_; }
  // The lengths whose lists hold words, as LengthBits.
  uint64_t LengthsHeld() const { return lengths_held_; }
  int TotalWords() const;
  // The lengths (as LengthBit) whose lists hold a word with this WordKey.
  uint64_t LengthsOfKey(int key) const { return lengths_of_key_[key]; }
  // The lengths of 4 letters or more whose lists hold a word beginning with this Quadgram:
  // exactly for lengths up to 16; of longer lengths those of a group that holds one (17 to 24,
  // 25 to 40, 41 to 64), which keeps the table at 16 bits an entry. Words with one trigram
  // stand together in a table of 52 bytes.
  uint64_t LengthsOfQuadgram(int quadgram) const {
    if (lengths_of_quadgram_ == nullptr) return 0;
    const uint64_t bits = lengths_of_quadgram_[quadgram];
    return (bits & 0x1FFF) << 3 | kGroupLengths[bits >> 13];
  }
  // The case of the word of 2 letters with this WordKey, and of the word of 3 letters with this
  // Trigram, as ShortWordCase gives it; 0 when the dictionary holds no such word. Matching
  // writes such a word from this alone, with no list entry to read.
  uint8_t PairCase(int key) const { return pair_case_[key]; }
  uint8_t TripleCase(int trigram) const {
    return triple_case_ == nullptr ? 0 : triple_case_[trigram];
  }

  // Inserts `item` into the list of its length, replacing and releasing an entry that compares
  // equal. On kAdded the lists own the item; on failure they are unchanged and the caller still
  // owns it.
  AddResult Insert(WordItem* item);
  // Takes the entry that compares equal to `probe` out of its list and hands it to the caller;
  // nullptr when there is none. The list keeps its storage, so putting the item back with
  // Insert needs no memory.
  WordItem* Take(const WordItem* probe);
  // Removes and releases the entry at `position` of the list of `length`.
  void RemoveAt(int length, int position);
  // Releases every item of every list, lengths 2 to 64 in order, then the lists' storage: every
  // list is then empty, capacity 0, growth step 5, no index, no table.
  void ReleaseWordLists();

  // Adds the batch's words as Insert of each in turn would (the last spelling of a word wins,
  // with the same entries, capacities and index), without the quadratic cost of inserting into
  // lists that grow by 5. Empties the batch, also on failure.
  AddResult AddWordsInBulk(WordBatch& batch);

 private:
  // The table that words of `length` need: by trigram for 3 letters, by quadgram for more.
  bool HaveTableFor(std::size_t length);
  // Notes the case of a word of 2 or 3 letters that a list now holds.
  void NoteShortWordCase(std::string_view word);
  AddResult AddToList(WordList& list, WordItem* item);
  WordItem* TakeFromList(WordList& list, int position);
  AddResult BuildList(int length, WordBatch::SameLength& same);
  void UpdateLongestLength();

  std::array<WordList, kLongestWord + 1> lists_{};
  uint8_t longest_length_ = 0;
  uint64_t lengths_held_ = 0;
  std::array<uint64_t, kBigramKeys> lengths_of_key_{};
  // kQuadgrams entries, made with the first word of 4 letters or more: bit L - 4 for a length L
  // up to 16, bits 13 to 15 for the groups (QuadgramBit).
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  std::unique_ptr<uint16_t[], Free> lengths_of_quadgram_;
  // For each WordKey, the case of the word of 2 letters; for each Trigram, made with the first
  // word of 3 letters, the case of the word of 3 letters (ShortWordCase, 0 for none).
  std::array<uint8_t, kBigramKeys> pair_case_{};
  std::unique_ptr<uint8_t[], Free> triple_case_;
  // The chunks of items made by bulk loads, per length.
  std::array<std::vector<std::unique_ptr<uint8_t[]>>, kLongestWord + 1> storage_;
};

// Writes "Words: " and the total number of words.
void ReportWordCount(const WordLists& lists, Console& console);

}  // namespace kase
