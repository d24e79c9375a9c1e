#include "casing/dictionary/word_lists.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kase {

namespace {

// Item layout: key (2 bytes, native order), length byte, letters.
constexpr std::size_t kItemHeader = 3;
// How far ahead of a walk over scattered items they are asked for.
constexpr int kLookAhead = 8;

const unsigned char* Bytes(const WordItem* item) {
  return reinterpret_cast<const unsigned char*>(item);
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

}  // namespace

bool IsWord(std::string_view text) {
  if (text.size() < kShortestWord || text.size() > kLongestWord) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return IsAsciiLetter(static_cast<uint8_t>(c)); });
}

int CompareWords(std::string_view a, std::string_view b) {
  if (a.size() < b.size()) return 1;
  if (a.size() > b.size()) return -1;
  return CompareLowered(a, b);
}

WordItem* NewWordItem(std::string_view word) {
  auto* bytes = static_cast<unsigned char*>(std::malloc(kItemHeader + word.size()));
  if (bytes == nullptr) return nullptr;
  int16_t key = WordKey(static_cast<uint8_t>(word[0]), static_cast<uint8_t>(word[1]));
  std::memcpy(bytes, &key, sizeof key);
  bytes[2] = static_cast<unsigned char>(word.size());
  std::memcpy(bytes + kItemHeader, word.data(), word.size());
  return reinterpret_cast<WordItem*>(bytes);
}

void FreeWordItem(WordItem* item) {
  std::free(item);
}

int16_t ItemKey(const WordItem* item) {
  int16_t key;
  std::memcpy(&key, Bytes(item), sizeof key);
  return key;
}

std::string_view ItemWord(const WordItem* item) {
  return {reinterpret_cast<const char*>(Bytes(item) + kItemHeader), Bytes(item)[2]};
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

const WordItem* WordAt(const WordList& list, int position) {
  return list.entries[position];
}

namespace {

// Removes the entry at `position` (0 to count - 1) and hands its item to the caller.
WordItem* TakeWordAt(WordList& list, int position) {
  WordItem* item = list.entries[position];
  for (int k = ItemKey(item) + 1; k < kBigramIndexSize; ++k)
    --list.bigram_index[k];
  std::memmove(list.entries + position, list.entries + position + 1,
               sizeof(WordItem*) * (list.count - position - 1));
  --list.count;
  return item;
}

// Inserts `item`, replacing and releasing an entry that compares equal.
AddResult TryAddWord(WordList& list, WordItem* item) {
  FindResult where = FindWord(list, item);
  // A replacement leaves the count unchanged, so it never needs room.
  if (!where.found && list.count == list.capacity) {
    if (list.capacity >= kListLimit) return AddResult::kListFull;
    int16_t grown = static_cast<int16_t>(std::min(list.count + list.growth_step, int{kListLimit}));
    if (!Grow(list, grown)) return AddResult::kNoMemory;
  }
  if (where.found) FreeWordItem(TakeWordAt(list, where.position));
  int p = where.position;
  std::memmove(list.entries + p + 1, list.entries + p, sizeof(WordItem*) * (list.count - p));
  list.entries[p] = item;
  ++list.count;
  for (int k = ItemKey(item) + 1; k < kBigramIndexSize; ++k)
    ++list.bigram_index[k];
  return AddResult::kAdded;
}

}  // namespace

AddResult WordLists::Insert(WordItem* item) {
  AddResult result = TryAddWord(lists_[ItemWord(item).size()], item);
  if (result == AddResult::kAdded) UpdateLongestLength();
  return result;
}

WordItem* WordLists::Take(const WordItem* probe) {
  WordList& list = lists_[ItemWord(probe).size()];
  FindResult where = FindWord(list, probe);
  if (!where.found) return nullptr;
  WordItem* item = TakeWordAt(list, where.position);
  UpdateLongestLength();
  return item;
}

void WordLists::RemoveAt(int length, int position) {
  FreeWordItem(TakeWordAt(lists_[length], position));
  UpdateLongestLength();
}

void WordLists::UpdateLongestLength() {
  for (int length = kShortestWord; length <= kLongestWord; ++length)
    if (lists_[length].count > 0) longest_length_ = static_cast<uint8_t>(length);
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
    for (int i = 0; i < list.count; ++i) {
      // The allocator reads each item's neighbourhood: ask for the next ones early.
      if (i + kLookAhead < list.count) __builtin_prefetch(list.entries[i + kLookAhead]);
      FreeWordItem(list.entries[i]);
    }
    list.count = 0;
    std::free(list.entries);
    std::free(list.bigram_index);
    list = WordList{};
  }
}

void WordBatch::Add(std::string_view word) {
  SameLength& same = by_length_[word.size()];
  std::size_t per_chunk = kChunkBytes / word.size();
  if (same.count % per_chunk == 0) same.chunks.push_back(std::make_unique<char[]>(kChunkBytes));
  std::size_t at = same.count % per_chunk * word.size();
  std::memcpy(same.chunks.back().get() + at, word.data(), word.size());
  ++same.count;
}

namespace {

// The words of one length as the batch holds them.
class PackedWords {
 public:
  PackedWords(const std::vector<std::unique_ptr<char[]>>& chunks, std::size_t length,
              std::size_t chunk_bytes)
      : chunks_(chunks), length_(length), per_chunk_(chunk_bytes / length) {}
  std::string_view operator[](std::size_t i) const {
    return {chunks_[i / per_chunk_].get() + i % per_chunk_ * length_, length_};
  }

 private:
  const std::vector<std::unique_ptr<char[]>>& chunks_;
  std::size_t length_;
  std::size_t per_chunk_;
};

// The first eight lowered letters as one number: words in list order have non-decreasing
// prefixes, and words that compare equal have equal ones.
uint64_t LoweredPrefix(std::string_view w) {
  uint64_t prefix = 0;
  for (std::size_t j = 0; j < 8; ++j)
    prefix = prefix << 8 | (j < w.size() ? LowerTable(static_cast<uint8_t>(w[j])) : 0);
  return prefix;
}

struct Keyed {
  uint64_t prefix;
  uint32_t order;  // position in the file, among the words of its length
};

// The batch's words of one length in list order, of words that compare equal only the last one
// read, as replacement by Insert leaves them.
std::vector<Keyed> SortAndKeepLast(const PackedWords& words, std::size_t count) {
  std::vector<Keyed> keyed(count);
  for (std::size_t i = 0; i < count; ++i)
    keyed[i] = {LoweredPrefix(words[i]), static_cast<uint32_t>(i)};
  auto compare = [&](const Keyed& a, const Keyed& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    return CompareLowered(words[a.order], words[b.order]);
  };
  auto before = [&](const Keyed& a, const Keyed& b) {
    int c = compare(a, b);
    return c != 0 ? c < 0 : a.order < b.order;
  };
  // Files written by the program are in list order already; only others need sorting.
  if (!std::is_sorted(keyed.begin(), keyed.end(), before))
    std::sort(keyed.begin(), keyed.end(), before);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    bool same_as_next = i + 1 < keyed.size() && compare(keyed[i], keyed[i + 1]) == 0;
    if (!same_as_next) keyed[kept++] = keyed[i];
  }
  keyed.resize(kept);
  return keyed;
}

int16_t KeyOfPrefix(uint64_t prefix) {
  return WordKey(static_cast<uint8_t>(prefix >> 56), static_cast<uint8_t>(prefix >> 48));
}

}  // namespace

AddResult WordLists::AddWordsInBulk(WordBatch& batch) {
  AddResult result = AddResult::kAdded;
  for (int length = kShortestWord; length <= kLongestWord; ++length) {
    WordBatch::SameLength same = std::move(batch.by_length_[length]);
    batch.by_length_[length] = {};
    if (result != AddResult::kAdded || same.count == 0) continue;
    PackedWords words(same.chunks, static_cast<std::size_t>(length), WordBatch::kChunkBytes);
    WordList& list = lists_[length];
    if (list.count != 0) {
      // Only an empty list is built in one go; into others the words go one by one.
      for (std::size_t i = 0; i < same.count && result == AddResult::kAdded; ++i) {
        WordItem* item = NewWordItem(words[i]);
        result = item == nullptr ? AddResult::kNoMemory : TryAddWord(list, item);
        if (result != AddResult::kAdded) FreeWordItem(item);
      }
      continue;
    }
    std::vector<Keyed> keyed = SortAndKeepLast(words, same.count);
    if (keyed.size() > static_cast<std::size_t>(kListLimit)) {
      result = AddResult::kListFull;
      continue;
    }
    if (!Grow(list, CapacityAfterInsertions(static_cast<int>(keyed.size())))) {
      result = AddResult::kNoMemory;
      continue;
    }
    for (const Keyed& k : keyed) {
      WordItem* item = NewWordItem(words[k.order]);
      if (item == nullptr) {
        result = AddResult::kNoMemory;
        break;
      }
      list.entries[list.count++] = item;
      // Entry j + 1 of the index counts the entries of key j, summed up below.
      ++list.bigram_index[KeyOfPrefix(k.prefix) + 1];
    }
    for (int k = 1; k < kBigramIndexSize; ++k)
      list.bigram_index[k] += list.bigram_index[k - 1];
  }
  UpdateLongestLength();
  return result;
}

void ReportWordCount(const WordLists& lists, Console& console) {
  WriteLine(console, "Words: " + Decimal(lists.TotalWords()));
}

}  // namespace kase
