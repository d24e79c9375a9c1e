#pragma once
// The in-memory dictionary: one sorted list per word length from 2 to 64, each with an index by
// the word's leading letter pair (its WordKey), so that a lookup never scans a list.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "casing/text.h"

namespace kase {

inline constexpr int kShortestWord = 2;
inline constexpr int kLongestWord = 64;
inline constexpr int16_t kListLimit = 16380;  // most entries one list can hold
inline constexpr int16_t kGrowthStep = 5;
inline constexpr int kBigramKeys = 676;  // WordKey 0 ("aa") to 675 ("zz")
inline constexpr int kBigramIndexSize = kBigramKeys + 1;

// The key of a word's first two letters, ignoring case: 0 for "aa" to 675 for "zz".
constexpr int16_t WordKey(uint8_t first, uint8_t second) {
  return static_cast<int16_t>(26 * (LowerTable(first) - 'a') + (LowerTable(second) - 'a'));
}

// True for 2 to 64 ASCII letters and nothing else.
bool IsWord(std::string_view text);

// Longer words sort first; words of one length compare on their lowered letters, as unsigned
// bytes. Negative, 0 or positive.
int CompareWords(std::string_view a, std::string_view b);

// One dictionary entry: its key, a length byte and the letters in the case they were supplied,
// stored in exactly that many bytes. Only a pointer to it is ever handled.
struct WordItem;

// A new item for a word that passes IsWord; nullptr when memory is exhausted. The caller owns it
// until it hands it to WordLists::Insert or FreeWordItem.
WordItem* NewWordItem(std::string_view word);
void FreeWordItem(WordItem* item);
int16_t ItemKey(const WordItem* item);
std::string_view ItemWord(const WordItem* item);

// One list, read through WordLists: only WordLists changes it, so its index stays right.
struct WordList {
  WordItem** entries = nullptr;  // ascending by CompareWords
  int16_t count = 0;
  int16_t capacity = 0;
  int16_t growth_step = kGrowthStep;
  // 677 entries while capacity is not 0: entry k is the number of entries whose key is below k.
  uint16_t* bigram_index = nullptr;
};

struct FindResult {
  bool found = false;
  int16_t position = 0;  // the first entry that does not sort before the probe
};

FindResult FindWord(const WordList& list, const WordItem* probe);
const WordItem* WordAt(const WordList& list, int position);

enum class AddResult { kAdded, kListFull, kNoMemory };

// Words collected in file order, waiting to go into empty lists at once. It keeps only their
// letters, packed by length, so the items are made later in list order: a list's items then lie
// side by side in memory whatever the order of the file.
class WordBatch {
 public:
  // Adds a word that passes IsWord.
  void Add(std::string_view word);

 private:
  friend class WordLists;
  // The words of one length back to back, in chunks so that growing never copies.
  struct SameLength {
    std::vector<std::unique_ptr<char[]>> chunks;
    std::size_t count = 0;
  };
  static constexpr std::size_t kChunkBytes = 1 << 16;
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
  }

  // LongestLength: the greatest length whose list holds words; unchanged when all are empty.
  uint8_t longest_length() const { return longest_length_; }
  int TotalWords() const;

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
  // list is then empty, capacity 0, growth step 5, no index.
  void ReleaseWordLists();

  // Adds the batch's words as Insert of each in turn would (the last spelling of a word wins,
  // with the same entries, capacities and index), without the quadratic cost of inserting into
  // lists that grow by 5. Empties the batch, also on failure.
  AddResult AddWordsInBulk(WordBatch& batch);

 private:
  void UpdateLongestLength();

  std::array<WordList, kLongestWord + 1> lists_{};
  uint8_t longest_length_ = 0;
};

// Writes "Words: " and the total number of words.
void ReportWordCount(const WordLists& lists, Console& console);

}  // namespace kase
