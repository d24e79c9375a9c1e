#include "casing/dictionary/word_lists.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kase {

namespace {

// In the length byte: the item lies in the lists' storage and goes when the lists are released.
constexpr uint8_t kStoredItem = 0x80;
// How far ahead of a walk over scattered items they are asked for.
constexpr int kLookAhead = 8;

const uint8_t* Bytes(const WordItem* item) {
  return reinterpret_cast<const uint8_t*>(item);
}

bool IsStored(const WordItem* item) {
  return (Bytes(item)[0] & kStoredItem) != 0;
}

int CompareLowered(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    int x = LowerTable(static_cast<uint8_t>(a[i]));
    int y = LowerTable(static_cast<uint8_t>(b[i]));
    if (x != y) return x - y;
  }
  return 0;
}

// Grows the entries' storage to `new_capacity`, creating the index on the first growth.
bool Grow(WordList& list, int16_t new_capacity) {
  auto** entries = static_cast<WordItem**>(std::malloc(sizeof(WordItem*) * new_capacity));
  if (entries == nullptr) return false;
  uint16_t* index = list.bigram_index;
  if (index == nullptr) {
    index = static_cast<uint16_t*>(std::calloc(kBigramIndexSize, sizeof(uint16_t)));
    if (index == nullptr) {
      std::free(entries);
      return false;
    }
  }
  if (list.count > 0) std::memcpy(entries, list.entries, sizeof(WordItem*) * list.count);
  std::free(list.entries);
  list.entries = entries;
  list.capacity = new_capacity;
  list.bigram_index = index;
  return true;
}

// The capacity a list has after `count` words were inserted one by one from empty.
int16_t CapacityAfterInsertions(int count) {
  if (count == 0) return 0;
  int steps = (count + kGrowthStep - 1) / kGrowthStep;
  return static_cast<int16_t>(std::min(steps * kGrowthStep, int{kListLimit}));
}

// The hash table. It holds at most 13.5 entries a bucket (90% of the slots): small enough that
// a bucket seldom overflows, dense enough that the tables of the largest dictionary take under
// 5 bytes a word.
uint32_t BucketsFor(int words) {
  return static_cast<uint32_t>(std::max(1, (2 * words + 26) / 27));
}

bool TableHolds(const WordList& list, int words) {
  return 2 * int64_t{words} <= 27 * int64_t{list.bucket_count};
}

// The filter of a table of `count` buckets has 2^(64 - FilterShift) words: the power of two
// above `count` and at most twice it.
int FilterShift(uint32_t count) {
  return std::countl_zero(uint64_t{count});
}

// Rounded up to whole cache lines, as aligned_alloc wants.
std::size_t TableBytes(uint32_t count) {
  constexpr std::size_t kLine = kBucketWords * sizeof(uint32_t);
  const std::size_t bytes = count * kLine + (std::size_t{8} << (64 - FilterShift(count)));
  return (bytes + kLine - 1) / kLine * kLine;
}

// Gives `list` a zeroed table of `count` buckets with its filter, each bucket on a cache line of
// its own. False when memory is exhausted; the list then keeps its table.
bool NewTable(WordList& list, uint32_t count) {
  void* memory = std::aligned_alloc(kBucketWords * sizeof(uint32_t), TableBytes(count));
  if (memory == nullptr) return false;
  std::memset(memory, 0, TableBytes(count));
  std::free(list.buckets);
  list.buckets = static_cast<uint32_t*>(memory);
  list.bucket_count = count;
  list.filter = reinterpret_cast<uint64_t*>(list.buckets + std::size_t{count} * kBucketWords);
  list.filter_shift = FilterShift(count);
  list.filter_removals = 0;
  return true;
}

uint32_t* Home(WordList& list, uint64_t mixed) {
  return const_cast<uint32_t*>(HomeBucket(list, mixed));
}

uint32_t* NextBucket(const WordList& list, uint32_t* bucket) {
  bucket += kBucketWords;
  return bucket == list.buckets + std::size_t{list.bucket_count} * kBucketWords ? list.buckets
                                                                                : bucket;
}

int TrigramOf(std::string_view word) {
  return Trigram(static_cast<uint8_t>(word[0]), static_cast<uint8_t>(word[1]),
                 static_cast<uint8_t>(word[2]));
}

int QuadgramOf(std::string_view word) {
  return Quadgram(static_cast<uint8_t>(word[0]), static_cast<uint8_t>(word[1]),
                  static_cast<uint8_t>(word[2]), static_cast<uint8_t>(word[3]));
}

// The bit of a length of 4 or more in the table by quadgram.
uint16_t QuadgramBit(std::size_t length) {
  return static_cast<uint16_t>(length <= 16   ? 1u << (length - 4)
                               : length <= 24 ? 1u << 13
                               : length <= 40 ? 1u << 14
                                              : 1u << 15);
}

uint64_t MixedHashOf(const WordItem* item) {
  const std::string_view word = ItemWord(item);
  return WordHash(word.data(), static_cast<int>(word.size()));
}

void SetFilterBits(WordList& list, uint64_t mixed) {
  *const_cast<uint64_t*>(FilterWord(list, mixed)) |= FilterBits(mixed);
}

// Makes the filter anew from the entries, without the bits of removed ones.
void RefreshFilter(WordList& list) {
  std::fill(list.filter, list.filter + (std::size_t{1} << (64 - list.filter_shift)), 0);
  for (int i = 0; i < list.count; ++i)
    SetFilterBits(list, MixedHashOf(list.entries[i]));
  list.filter_removals = 0;
}

// Files the entry at `position` under its mixed hash: in the first slot free from its home
// bucket on, counting it in every full bucket it passes. The table is never full.
void AddSlot(WordList& list, uint64_t mixed, int position) {
  const uint32_t slot =
      static_cast<uint32_t>(mixed) << kSlotPositionBits | static_cast<uint32_t>(position + 1);
  for (uint32_t* bucket = Home(list, mixed);; bucket = NextBucket(list, bucket)) {
    // A free slot is a slot tagged 0 that holds no position.
    for (unsigned free = SlotsTagged(bucket, 0); free != 0; free &= free - 1) {
      const int s = __builtin_ctz(free);
      if (bucket[s] == 0) {
        bucket[s] = slot;
        SetFilterBits(list, mixed);
        return;
      }
    }
    ++bucket[kSlotsPerBucket];
  }
}

// Takes the slot of the entry at `position` out, walking the way AddSlot went.
void RemoveSlot(WordList& list, uint64_t mixed, int position) {
  const auto wanted = static_cast<uint32_t>(position + 1);
  uint32_t* bucket = Home(list, mixed);
  for (uint32_t visited = 0; visited < list.bucket_count; ++visited) {
    for (int s = 0; s < kSlotsPerBucket; ++s) {
      if ((bucket[s] & kSlotPositionMask) == wanted) {
        bucket[s] = 0;
        return;
      }
    }
    --bucket[kSlotsPerBucket];
    bucket = NextBucket(list, bucket);
  }
  assert(false && "every entry has a slot");
}

// Adds `delta` (1, or -1 as an unsigned number) to the position of every slot whose
// position + 1 is above `above`: the entries behind an insertion or a removal.
void ShiftSlots(WordList& list, uint32_t above, uint32_t delta) {
  uint32_t* bucket = list.buckets;
  for (uint32_t b = 0; b < list.bucket_count; ++b, bucket += kBucketWords)
    for (int s = 0; s < kSlotsPerBucket; ++s)
      bucket[s] += (bucket[s] & kSlotPositionMask) > above ? delta : 0;
}

// A new table of `bucket_count` buckets for the entries as they are.
bool RebuildTable(WordList& list, uint32_t bucket_count) {
  if (!NewTable(list, bucket_count)) return false;
  for (int i = 0; i < list.count; ++i)
    AddSlot(list, MixedHashOf(list.entries[i]), i);
  return true;
}

}  // namespace

bool IsWord(std::string_view text) {
  if (text.size() < kShortestWord || text.size() > kLongestWord) return false;
#if defined(__SSE2__)
  // A byte is an ASCII letter when, with bit 5 set, it lies 0 to 25 above "a" (unsigned).
  if (text.size() >= 16) {
    const __m128i lower_bit = _mm_set1_epi8(static_cast<char>(kLowerBit));
    const __m128i a = _mm_set1_epi8('a');
    const __m128i z = _mm_set1_epi8(25);
    auto letters = [&](std::size_t at) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
      const __m128i above_a = _mm_sub_epi8(_mm_or_si128(bytes, lower_bit), a);
      return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(above_a, z), above_a)) == 0xFFFF;
    };
    for (std::size_t at = 0; at + 16 < text.size(); at += 16)
      if (!letters(at)) return false;
    return letters(text.size() - 16);
  }
#endif
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return IsAsciiLetter(static_cast<uint8_t>(c)); });
}

int CompareWords(std::string_view a, std::string_view b) {
  if (a.size() < b.size()) return 1;
  if (a.size() > b.size()) return -1;
  return CompareLowered(a, b);
}

WordItem* NewWordItem(std::string_view word) {
  auto* bytes = static_cast<uint8_t*>(std::malloc(1 + word.size()));
  if (bytes == nullptr) return nullptr;
  bytes[0] = static_cast<uint8_t>(word.size());
  std::memcpy(bytes + 1, word.data(), word.size());
  return reinterpret_cast<WordItem*>(bytes);
}

void FreeWordItem(WordItem* item) {
  if (item != nullptr && !IsStored(item)) std::free(item);
}

int16_t ItemKey(const WordItem* item) {
  std::string_view word = ItemWord(item);
  return WordKey(static_cast<uint8_t>(word[0]), static_cast<uint8_t>(word[1]));
}

FindResult FindWord(const WordList& list, const WordItem* probe) {
  std::string_view word = ItemWord(probe);
  int low = 0;
  int high = list.count - 1;
  bool found = false;
  while (low <= high) {
    int mid = (low + high) / 2;
    int c = CompareWords(ItemWord(list.entries[mid]), word);
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
      if (c == 0) found = true;
    }
  }
  return {found, static_cast<int16_t>(low)};
}

// Removes the entry at `position` (0 to count - 1) and hands its item to the caller.
WordItem* WordLists::TakeFromList(WordList& list, int position) {
  WordItem* item = list.entries[position];
  list.loose = static_cast<int16_t>(list.loose - !IsStored(item));
  RemoveSlot(list, MixedHashOf(item), position);
  if (position + 1 < list.count) ShiftSlots(list, static_cast<uint32_t>(position + 1), ~0u);
  const int key = ItemKey(item);
  for (int k = key + 1; k < kBigramIndexSize; ++k)
    --list.bigram_index[k];
  std::memmove(list.entries + position, list.entries + position + 1,
               sizeof(WordItem*) * (list.count - position - 1));
  --list.count;
  // Stale filter bits only cost look-ups; once they may be many, the filter is made anew.
  if (++list.filter_removals > list.count / 4 + 8) RefreshFilter(list);
  const std::string_view word = ItemWord(item);
  const uint64_t bit = LengthBit(static_cast<int>(word.size()));
  if (list.bigram_index[key] == list.bigram_index[key + 1]) lengths_of_key_[key] &= ~bit;
  if (word.size() >= 4) {
    // Words with the same first four letters stand together in the list.
    const int quadgram = QuadgramOf(word);
    auto shares = [&](int at) {
      return at >= 0 && at < list.count && QuadgramOf(ItemWord(list.entries[at])) == quadgram;
    };
    // A group's bit stays: it may stand for words of other lengths too.
    if (word.size() <= 16 && !shares(position - 1) && !shares(position))
      lengths_of_quadgram_[quadgram] &= static_cast<uint16_t>(~QuadgramBit(word.size()));
  }
  if (word.size() == 3) triple_case_[TrigramOf(word)] = 0;
  if (word.size() == 2) pair_case_[key] = 0;
  return item;
}

// Inserts `item`, replacing and releasing an entry that compares equal.
AddResult WordLists::AddToList(WordList& list, WordItem* item) {
  FindResult where = FindWord(list, item);
  if (where.found) {
    // The same letters but for their case: the same place and the same slot.
    list.loose = static_cast<int16_t>(list.loose - !IsStored(list.entries[where.position]) +
                                      !IsStored(item));
    FreeWordItem(list.entries[where.position]);
    list.entries[where.position] = item;
    NoteShortWordCase(ItemWord(item));
    return AddResult::kAdded;
  }
  const std::string_view word = ItemWord(item);
  if (!HaveTableFor(word.size())) return AddResult::kNoMemory;
  if (list.count == list.capacity) {
    if (list.capacity >= kListLimit) return AddResult::kListFull;
    int16_t grown = static_cast<int16_t>(std::min(list.count + list.growth_step, int{kListLimit}));
    if (!Grow(list, grown)) return AddResult::kNoMemory;
  }
  if (!TableHolds(list, list.count + 1) &&
      !RebuildTable(list, BucketsFor(std::min(2 * (list.count + 1), int{kListLimit})))) {
    return AddResult::kNoMemory;
  }
  const int p = where.position;
  std::memmove(list.entries + p + 1, list.entries + p, sizeof(WordItem*) * (list.count - p));
  list.entries[p] = item;
  ++list.count;
  list.loose = static_cast<int16_t>(list.loose + !IsStored(item));
  if (p + 1 < list.count) ShiftSlots(list, static_cast<uint32_t>(p), 1);
  AddSlot(list, MixedHashOf(item), p);
  const int key = ItemKey(item);
  for (int k = key + 1; k < kBigramIndexSize; ++k)
    ++list.bigram_index[k];
  lengths_of_key_[key] |= LengthBit(static_cast<int>(word.size()));
  if (word.size() >= 4) lengths_of_quadgram_[QuadgramOf(word)] |= QuadgramBit(word.size());
  NoteShortWordCase(word);
  return AddResult::kAdded;
}

bool WordLists::HaveTableFor(std::size_t length) {
  if (length == 3 && triple_case_ == nullptr)
    triple_case_.reset(static_cast<uint8_t*>(std::calloc(kTrigrams, sizeof(uint8_t))));
  if (length >= 4 && lengths_of_quadgram_ == nullptr)
    lengths_of_quadgram_.reset(static_cast<uint16_t*>(std::calloc(kQuadgrams, sizeof(uint16_t))));
  return length < 3 || (length == 3 ? triple_case_ != nullptr : lengths_of_quadgram_ != nullptr);
}

void WordLists::NoteShortWordCase(std::string_view word) {
  if (word.size() == 2) {
    pair_case_[WordKey(static_cast<uint8_t>(word[0]), static_cast<uint8_t>(word[1]))] =
        ShortWordCase(word);
  } else if (word.size() == 3) {
    triple_case_[TrigramOf(word)] = ShortWordCase(word);
  }
}

AddResult WordLists::Insert(WordItem* item) {
  AddResult result = AddToList(lists_[ItemWord(item).size()], item);
  if (result == AddResult::kAdded) UpdateLongestLength();
  return result;
}

WordItem* WordLists::Take(const WordItem* probe) {
  WordList& list = lists_[ItemWord(probe).size()];
  FindResult where = FindWord(list, probe);
  if (!where.found) return nullptr;
  WordItem* item = TakeFromList(list, where.position);
  UpdateLongestLength();
  return item;
}

void WordLists::RemoveAt(int length, int position) {
  FreeWordItem(TakeFromList(lists_[length], position));
  UpdateLongestLength();
}

void WordLists::UpdateLongestLength() {
  lengths_held_ = 0;
  for (int length = kShortestWord; length <= kLongestWord; ++length) {
    if (lists_[length].count > 0) {
      longest_length_ = static_cast<uint8_t>(length);
      lengths_held_ |= LengthBit(length);
    }
  }
}

int WordLists::TotalWords() const {
  int total = 0;
  for (int length = kShortestWord; length <= kLongestWord; ++length)
    total += lists_[length].count;
  return total;
}

void WordLists::ReleaseWordLists() {
  for (int length = kShortestWord; length <= kLongestWord; ++length) {
    WordList& list = lists_[length];
    // Items in the lists' storage go with it; only the others are freed one by one.
    for (int i = 0; i < list.count && list.loose > 0; ++i) {
      // The allocator reads each item's neighbourhood: ask for the next ones early.
      if (i + kLookAhead < list.count) __builtin_prefetch(list.entries[i + kLookAhead]);
      list.loose = static_cast<int16_t>(list.loose - !IsStored(list.entries[i]));
      FreeWordItem(list.entries[i]);
    }
    list.count = 0;
    std::free(list.entries);
    std::free(list.bigram_index);
    std::free(list.buckets);
    list = WordList{};
    storage_[length].clear();
  }
  lengths_held_ = 0;
  lengths_of_key_.fill(0);
  lengths_of_quadgram_.reset();
  pair_case_.fill(0);
  triple_case_.reset();
}

namespace {

// memcpy of 2 to 64 bytes in two fixed-size pieces, which overlap: no call for the few bytes.
void CopyWord(uint8_t* to, const char* from, std::size_t n) {
  auto two = [&](auto piece) {
    std::memcpy(to, from, sizeof piece);
    std::memcpy(to + n - sizeof piece, from + n - sizeof piece, sizeof piece);
  };
  struct Bytes32 {
    char bytes[32];
  };
  struct Bytes16 {
    char bytes[16];
  };
  if (n >= 32) {
    two(Bytes32{});
  } else if (n >= 16) {
    two(Bytes16{});
  } else if (n >= 8) {
    two(uint64_t{});
  } else if (n >= 4) {
    two(uint32_t{});
  } else {
    two(uint16_t{});
  }
}

}  // namespace

void WordBatch::Add(std::string_view word) {
  SameLength& same = by_length_[word.size()];
  const std::size_t item_bytes = 1 + word.size();
  if (same.count % kChunkItems == 0)
    same.chunks.push_back(std::unique_ptr<uint8_t[]>(new uint8_t[kChunkItems * item_bytes]));
  uint8_t* at = same.chunks.back().get() + same.count % kChunkItems * item_bytes;
  at[0] = static_cast<uint8_t>(word.size()) | kStoredItem;
  CopyWord(at + 1, word.data(), word.size());
  ++same.count;
}

namespace {

// The items of one length as a batch holds them, by their place in the batch.
class PackedItems {
 public:
  PackedItems(const std::vector<std::unique_ptr<uint8_t[]>>& chunks, std::size_t length,
              std::size_t chunk_items)
      : chunks_(chunks), item_bytes_(length + 1), chunk_items_(chunk_items) {}
  uint8_t* operator[](std::size_t i) const {
    return chunks_[i / chunk_items_].get() + i % chunk_items_ * item_bytes_;
  }
  std::string_view Word(std::size_t i) const {
    return ItemWord(reinterpret_cast<const WordItem*>((*this)[i]));
  }
  std::size_t item_bytes() const { return item_bytes_; }

 private:
  const std::vector<std::unique_ptr<uint8_t[]>>& chunks_;
  std::size_t item_bytes_;
  std::size_t chunk_items_;
};

// The first eight lowered letters as one number: words in list order have non-decreasing
// prefixes, and words that compare equal have equal ones.
uint64_t LoweredPrefix(std::string_view w) {
  uint64_t prefix = 0;
  if (w.size() >= 8) {
    std::memcpy(&prefix, w.data(), 8);
    if constexpr (std::endian::native == std::endian::little) prefix = __builtin_bswap64(prefix);
    return prefix | 0x2020202020202020ULL;
  }
  for (std::size_t j = 0; j < 8; ++j)
    prefix = prefix << 8 | (j < w.size() ? static_cast<uint8_t>(w[j]) | kLowerBit : 0);
  return prefix;
}

struct Keyed {
  uint64_t prefix;
  uint32_t order;  // place in the batch, which is the order of the file
};

// The places in the batch of the items to keep, in list order: of words that compare equal
// only the last one read, as replacement by Insert leaves them.
std::vector<uint32_t> ListOrder(const PackedItems& items, std::size_t count) {
  std::vector<Keyed> keyed(count);
  for (std::size_t i = 0; i < count; ++i)
    keyed[i] = {LoweredPrefix(items.Word(i)), static_cast<uint32_t>(i)};
  auto compare = [&](const Keyed& a, const Keyed& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    return CompareLowered(items.Word(a.order), items.Word(b.order));
  };
  auto before = [&](const Keyed& a, const Keyed& b) {
    int c = compare(a, b);
    return c != 0 ? c < 0 : a.order < b.order;
  };
  // Files written by the program are in list order already; only others need sorting.
  if (!std::is_sorted(keyed.begin(), keyed.end(), before))
    std::sort(keyed.begin(), keyed.end(), before);
  std::vector<uint32_t> order;
  order.reserve(count);
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    bool same_as_next = i + 1 < keyed.size() && compare(keyed[i], keyed[i + 1]) == 0;
    if (!same_as_next) order.push_back(keyed[i].order);
  }
  return order;
}

// Moves the items in place so that the one at order[i] comes to place i; the items left out
// of `order` end up behind them.
void PutInOrder(const PackedItems& items, std::vector<uint32_t> order, std::size_t count) {
  bool in_place = order.size() == count;
  for (std::size_t i = 0; in_place && i < count; ++i)
    in_place = order[i] == i;
  if (in_place) return;
  // Complete `order` to a permutation, then follow its cycles, holding one item aside.
  std::vector<bool> kept(count, false);
  for (uint32_t from : order)
    kept[from] = true;
  for (std::size_t i = 0; i < count; ++i)
    if (!kept[i]) order.push_back(static_cast<uint32_t>(i));
  const std::size_t bytes = items.item_bytes();
  uint8_t held[kLongestWord + 1];
  for (std::size_t start = 0; start < count; ++start) {
    if (order[start] == start) continue;
    std::memcpy(held, items[start], bytes);
    std::size_t to = start;
    for (;;) {
      const std::size_t from = order[to];
      order[to] = static_cast<uint32_t>(to);
      if (from == start) {
        std::memcpy(items[to], held, bytes);
        break;
      }
      std::memcpy(items[to], items[from], bytes);
      to = from;
    }
  }
}

}  // namespace

// Builds the empty list of `length` from the batch's items, which then stay where they are.
AddResult WordLists::BuildList(int length, WordBatch::SameLength& same) {
  WordList& list = lists_[length];
  const PackedItems items(same.chunks, static_cast<std::size_t>(length), WordBatch::kChunkItems);
  // What can run out of memory comes before the items are handed to the list.
  storage_[length].reserve(storage_[length].size() + same.chunks.size());
  std::vector<uint32_t> order = ListOrder(items, same.count);
  if (order.size() > static_cast<std::size_t>(kListLimit)) return AddResult::kListFull;
  const int count = static_cast<int>(order.size());
  if (!HaveTableFor(static_cast<std::size_t>(length))) return AddResult::kNoMemory;
  if (!Grow(list, CapacityAfterInsertions(count))) return AddResult::kNoMemory;
  if (!RebuildTable(list, BucketsFor(count))) return AddResult::kNoMemory;
  PutInOrder(items, std::move(order), same.count);
  for (int i = 0; i < count; ++i) {
    auto* item = reinterpret_cast<WordItem*>(items[i]);
    list.entries[i] = item;
    // Entry j + 1 of the index counts the entries of key j, summed up below.
    ++list.bigram_index[ItemKey(item) + 1];
    AddSlot(list, MixedHashOf(item), i);
    if (length >= 4)
      lengths_of_quadgram_[QuadgramOf(ItemWord(item))] |= QuadgramBit(ItemWord(item).size());
    NoteShortWordCase(ItemWord(item));
  }
  list.count = static_cast<int16_t>(count);
  for (int k = 1; k < kBigramIndexSize; ++k)
    list.bigram_index[k] += list.bigram_index[k - 1];
  for (int k = 0; k < kBigramKeys; ++k)
    if (list.bigram_index[k + 1] > list.bigram_index[k]) lengths_of_key_[k] |= LengthBit(length);
  // Items taken out of an earlier load of this list may still be in use: their chunks stay.
  for (auto& chunk : same.chunks)
    storage_[length].push_back(std::move(chunk));
  return AddResult::kAdded;
}

AddResult WordLists::AddWordsInBulk(WordBatch& batch) {
  AddResult result = AddResult::kAdded;
  for (int length = kShortestWord; length <= kLongestWord; ++length) {
    WordBatch::SameLength same = std::move(batch.by_length_[length]);
    batch.by_length_[length] = {};
    if (result != AddResult::kAdded || same.count == 0) continue;
    WordList& list = lists_[length];
    if (list.count != 0) {
      // Only an empty list is built in one go; into others the words go one by one.
      const PackedItems items(same.chunks, static_cast<std::size_t>(length),
                              WordBatch::kChunkItems);
      for (std::size_t i = 0; i < same.count && result == AddResult::kAdded; ++i) {
        WordItem* item = NewWordItem(items.Word(i));
        result = item == nullptr ? AddResult::kNoMemory : AddToList(list, item);
        if (result != AddResult::kAdded) FreeWordItem(item);
      }
      continue;
    }
    result = BuildList(length, same);
  }
  UpdateLongestLength();
  return result;
}

void ReportWordCount(const WordLists& lists, Console& console) {
  WriteLine(console, "Words: " + Decimal(lists.TotalWords()));
}

}  // namespace kase
