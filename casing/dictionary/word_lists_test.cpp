/*
 * Tests the word lists, which hold words of each length 2 to 64 sorted by CompareWords and, beside
 * each list, a bigram index, a hash table, length masks by first two and first four letters, and
 * case bytes for words of 2 and 3 letters. The helpers rebuild each of these from the entries
 * alone: Words, Index, IndexFromEntries and ExpectLookUpsRight. Every change made through Insert,
 * Take, RemoveAt or AddWordsInBulk is checked against that rebuilt view. The tests also hold bulk
 * loads to the result of one Insert per word in batch order.
 */
#include "casing/dictionary/word_lists.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "casing/testing/recording_console.h"

namespace kase {
namespace {

// Reads entries at positions 0 to count-1, so two lists compare as plain strings in their kept
// order.
std::vector<std::string> Words(const WordList& list) {
  std::vector<std::string> words;
  for (int i = 0; i < list.count; ++i)
    words.emplace_back(ItemWord(WordAt(list, i)));
  return words;
}

// A list that never got an index gives an empty vector, so it differs from one whose index was
// zeroed by removals.
std::vector<uint16_t> Index(const WordList& list) {
  if (list.bigram_index == nullptr) return {};
  return {list.bigram_index, list.bigram_index + kBigramIndexSize};
}

// Inserts with Insert and checks it worked.
void Add(WordLists& lists, std::string_view word) {
  // The helper passes the item to Insert. A failed ASSERT ends only this helper, not the calling
  // test.
  WordItem* item = NewWordItem(word);
  ASSERT_EQ(lists.Insert(item), AddResult::kAdded);
}

// Maps every byte through LowerTable, so TableFind asks the table with one spelling whatever the
// case the caller wrote.
std::string Lowered(std::string_view word) {
  std::string lowered(word);
  for (char& c : lowered)
    c = static_cast<char>(LowerTable(static_cast<uint8_t>(c)));
  return lowered;
}

// The list position that the hash table gives for `word` (any spelling), or -1.
int TableFind(const WordLists& lists, std::string_view word) {
  // The list is chosen by the word's length, and both the hash and the bytes compared come from
  // the lowered spelling.
  const std::string lowered = Lowered(word);
  return FindLowered(lists[static_cast<int>(word.size())],
                     WordHash(lowered.data(), static_cast<int>(lowered.size())),
                     reinterpret_cast<const uint8_t*>(lowered.data()));
}

// Every way of looking a word up agrees with the entries: the hash table finds each entry at its
// position; the lengths by key and by first four letters are those of the words (by first four
// letters exactly up to 16 letters; longer ones by their group); PairCase and TripleCase give the
// case of the words of 2 and 3 letters, and 0 for every other key and trigram; LengthsHeld names
// the lists that hold words.
void ExpectLookUpsRight(const WordLists& lists) {
  // These are the expected values, built only from the entries: a mask of lengths per key and per
  // first four letters, a case byte per key and per trigram, and the mask of lengths in use.
  std::vector<uint64_t> by_key(kBigramKeys, 0);
  std::vector<uint64_t> by_start(kQuadgrams, 0);
  std::vector<int> pair_case(kBigramKeys, 0);
  std::vector<int> triple_case(kTrigrams, 0);
  uint64_t held = 0;
  for (int length = kShortestWord; length <= kLongestWord; ++length) {
    const WordList& list = lists[length];
    if (list.count > 0) held |= LengthBit(length);
    for (int i = 0; i < list.count; ++i) {
      const std::string word(ItemWord(WordAt(list, i)));
      // Each entry must be found at its own position, so the table must follow every shift that an
      // insert or removal makes.
      ASSERT_EQ(TableFind(lists, word), i) << word;
      // For example, "hello" gives key 7 * 26 + 4 = 186.
      const int key = WordKey(word[0], word[1]);
      by_key[key] |= LengthBit(length);
      // A key names exactly one 2-letter word, so that word's case byte is the one stored for the
      // key; "Ab" gives 0x81.
      if (length == 2) pair_case[key] = ShortWordCase(word);
      if (length == 3) triple_case[Trigram(word[0], word[1], word[2])] = ShortWordCase(word);
      // Only words of four letters or more have a quadgram, so shorter words leave by_start
      // untouched.
      if (length >= 4) by_start[Quadgram(word[0], word[1], word[2], word[3])] |= LengthBit(length);
    }
  }
  EXPECT_EQ(lists.LengthsHeld(), held);
  std::vector<uint64_t> kept_by_key(kBigramKeys);
  for (int k = 0; k < kBigramKeys; ++k)
    kept_by_key[k] = lists.LengthsOfKey(k);
  EXPECT_EQ(kept_by_key, by_key);
  std::vector<int> kept_pair_case(kBigramKeys);
  for (int k = 0; k < kBigramKeys; ++k)
    kept_pair_case[k] = lists.PairCase(k);
  EXPECT_EQ(kept_pair_case, pair_case);
  std::vector<int> kept_triple_case(kTrigrams);
  for (int t = 0; t < kTrigrams; ++t)
    kept_triple_case[t] = lists.TripleCase(t);
  EXPECT_EQ(kept_triple_case, triple_case);
  // Up to 16 letters exactly; a longer length only as part of its group, which may stay set.
  constexpr uint64_t kExact = (LengthBit(16) << 1) - 1;
  std::vector<uint64_t> kept_exact(kQuadgrams);
  std::vector<uint64_t> expected_exact(kQuadgrams);
  int groups_missing = 0;
  for (int t = 0; t < kQuadgrams; ++t) {
    const uint64_t kept = lists.LengthsOfQuadgram(t);
    kept_exact[t] = kept & kExact;
    expected_exact[t] = by_start[t] & kExact;
    // A quadgram counts as wrong when the kept mask lacks any expected bit. Extra bits, such as a
    // group that stays set after its words left, are allowed.
    groups_missing += (kept & by_start[t]) != by_start[t];
  }
  EXPECT_EQ(kept_exact, expected_exact);
  EXPECT_EQ(groups_missing, 0);
}

// The index rebuilt from the entries, to hold it against the kept one.
std::vector<uint16_t> IndexFromEntries(const WordList& list) {
  // index[k] counts the entries whose key is below k, which is the position of the first entry
  // with key k or more. A lone "hello" (key 186) gives 0 up to k = 186 and 1 from k = 187 on.
  std::vector<uint16_t> index(kBigramIndexSize, 0);
  for (int k = 0; k < kBigramIndexSize; ++k)
    for (int i = 0; i < list.count; ++i)
      index[k] += ItemKey(WordAt(list, i)) < k;
  return index;
}

TEST(WordKeyTest, Keys) {
  // The key is the first letter times 26 plus the second, with case ignored: 'B','a' gives 1 * 26
  // + 0 = 26, and 'z','Z' gives 25 * 26 + 25 = 675.
  EXPECT_EQ(WordKey('a', 'a'), 0);
  EXPECT_EQ(WordKey('A', 'A'), 0);
  EXPECT_EQ(WordKey('a', 'b'), 1);
  EXPECT_EQ(WordKey('B', 'a'), 26);
  EXPECT_EQ(WordKey('z', 'Z'), 675);
  EXPECT_EQ(
      ItemKey(
          std::unique_ptr<WordItem, void (*)(WordItem*)>(NewWordItem("hello"), FreeWordItem).get()),
      7 * 26 + 4);
}

TEST(ShortWordCaseTest, HeldBitAndOneBitPerUpperCaseLetter) {
  // 0x80 marks that a word is held, and bit i is set when letter i is a capital: "ZYX" gives 0x80
  // | 1 | 2 | 4 = 0x87.
  EXPECT_EQ(ShortWordCase("ab"), 0x80);
  EXPECT_EQ(ShortWordCase("Ab"), 0x81);
  EXPECT_EQ(ShortWordCase("aB"), 0x82);
  EXPECT_EQ(ShortWordCase("abC"), 0x84);
  EXPECT_EQ(ShortWordCase("ZYX"), 0x87);
}

TEST(IsWordTest, Table) {
  struct Case {
    std::string text;
    bool word;
  };
  // A word has 2 to 64 ASCII letters and nothing else. '@' and '[' lie just outside 'A' to 'Z' and
  // test the range's edges.
  const Case cases[] = {
      {"", false},
      {"a", false},
      {"ab", true},
      {"AbCd", true},
      {"x1", false},
      {"my_name", false},
      {"word ", false},
      {" word", false},
      {"\xa0\xa1", false},
      {"ab\tc", false},
      {std::string(64, 'q'), true},
      {std::string(65, 'q'), false},
      {"a@", false},
      {"a[", false},
      {"Zz", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsWord(c.text), c.word) << c.text;
}

TEST(CompareWordsTest, LongerFirstThenLoweredBytes) {
  EXPECT_GT(CompareWords("abc", "abcd"), 0);
  EXPECT_LT(CompareWords("abcd", "abc"), 0);
  // Spellings that differ only in case compare equal, which is what makes one replace the other on
  // Insert.
  EXPECT_EQ(CompareWords("Begin", "bEGIN"), 0);
  EXPECT_LT(CompareWords("Apple", "banjo"), 0);
  EXPECT_GT(CompareWords("zebra", "Apple"), 0);
  // '_' (5Fh) lies between the capitals and the small letters: lowering decides the order.
  EXPECT_GT(CompareWords("AZ", "a_"), 0);
}

TEST(WordListsTest, FirstWordCreatesTheIndex) {
  // The index exists only once the first word of a length arrives, and that word brings storage
  // for 5 entries.
  WordLists lists;
  EXPECT_EQ(lists[5].bigram_index, nullptr);
  Add(lists, "hello");
  const WordList& list = lists[5];
  ASSERT_NE(list.bigram_index, nullptr);
  EXPECT_EQ(list.capacity, 5);
  EXPECT_EQ(list.count, 1);
  // "hello" has key 186, so every count up to k = 186 is 0.
  for (int k = 0; k <= 186; ++k)
    EXPECT_EQ(list.bigram_index[k], 0) << k;
  for (int k = 187; k <= 676; ++k)
    EXPECT_EQ(list.bigram_index[k], 1) << k;
}

// "WriteLn" compares equal to "writeln", so its spelling takes the old entry's place. Count and
// index stay as they were because the key does not change.
TEST(WordListsTest, AddReplacesAWordThatComparesEqual) {
  WordLists lists;
  Add(lists, "writeln");
  Add(lists, "absolut");
  Add(lists, "readstr");
  std::vector<uint16_t> index = Index(lists[7]);
  Add(lists, "WriteLn");
  EXPECT_EQ(Words(lists[7]), (std::vector<std::string>{"absolut", "readstr", "WriteLn"}));
  EXPECT_EQ(lists[7].count, 3);
  EXPECT_EQ(Index(lists[7]), index);
}

TEST(WordListsTest, FindWordIsALowerBound) {
  WordLists lists;
  auto probe = [](std::string_view w) {
    return std::unique_ptr<WordItem, void (*)(WordItem*)>(NewWordItem(w), FreeWordItem);
  };
  // An empty list reports position 0, not found.
  FindResult empty = FindWord(lists[5], probe("BEGIN").get());
  EXPECT_FALSE(empty.found);
  EXPECT_EQ(empty.position, 0);

  for (auto w : {"Begin", "Apple", "Zebra", "Mango"})
    Add(lists, w);
  FindResult r = FindWord(lists[5], probe("BEGIN").get());
  EXPECT_TRUE(r.found);
  EXPECT_EQ(ItemWord(WordAt(lists[5], r.position)), "Begin");
  // The result is a lower bound in the order Apple, Begin, Mango, Zebra: "Aaaaa" goes to 0,
  // "Canal" to 2 and "zzzzz" to 4, the count.
  EXPECT_EQ(FindWord(lists[5], probe("Aaaaa").get()).position, 0);
  EXPECT_EQ(FindWord(lists[5], probe("Canal").get()).position, 2);
  FindResult last = FindWord(lists[5], probe("zzzzz").get());
  EXPECT_FALSE(last.found);
  EXPECT_EQ(last.position, 4);

  // RemoveAt takes the length and the position, and it shifts the later entries down.
  lists.RemoveAt(5, r.position);
  EXPECT_EQ(Words(lists[5]), (std::vector<std::string>{"Apple", "Mango", "Zebra"}));
}

// Removing the last word keeps the storage and capacity and zeroes the index without dropping it.
TEST(WordListsTest, RemovingTheOnlyEntryKeepsStorageAndZeroesTheIndex) {
  WordLists lists;
  Add(lists, "hello");
  lists.RemoveAt(5, 0);
  EXPECT_EQ(lists[5].count, 0);
  EXPECT_EQ(lists[5].capacity, 5);
  EXPECT_EQ(Index(lists[5]), std::vector<uint16_t>(kBigramIndexSize, 0));
}

// "wax", "wbx" and so on are twelve distinct 3-letter words. Capacity moves from 5 to 10 at the
// sixth and to 15 at the eleventh.
TEST(WordListsTest, CapacityGrowsByFive) {
  WordLists lists;
  std::vector<int16_t> capacities;
  for (int i = 0; i < 12; ++i) {
    Add(lists, std::string("w") + static_cast<char>('a' + i) + "x");
    capacities.push_back(lists[3].capacity);
  }
  EXPECT_EQ(capacities, (std::vector<int16_t>{5, 5, 5, 5, 5, 10, 10, 10, 10, 10, 15, 15}));
  EXPECT_EQ(lists[3].growth_step, 5);
}

TEST(WordListsTest, IndexFollowsInsertsAndRemovalsInRandomOrder) {
  // The seed is fixed. The 300 words use letters a to f in either case, so many pairs compare
  // equal and inserts often replace; about one step in three takes a word out.
  std::mt19937 rng(7);
  WordLists lists;
  std::vector<std::string> pool;
  for (int i = 0; i < 300; ++i) {
    std::string w(4, 'a');
    for (char& c : w)
      c = static_cast<char>((rng() % 2 ? 'a' : 'A') + rng() % 6);
    pool.push_back(w);
  }
  for (int step = 0; step < 2000; ++step) {
    const std::string& w = pool[rng() % pool.size()];
    WordItem* item = NewWordItem(w);
    if (rng() % 3 == 0) {
      // The taken entry, or whatever Take returns when nothing matched, is freed together with the
      // probe.
      FreeWordItem(lists.Take(item));
      FreeWordItem(item);
    } else {
      ASSERT_EQ(lists.Insert(item), AddResult::kAdded);
    }
    const WordList& list = lists[4];
    // Strictly ascending order means no two entries ever compare equal.
    for (int i = 1; i < list.count; ++i)
      ASSERT_LT(CompareWords(ItemWord(WordAt(list, i - 1)), ItemWord(WordAt(list, i))), 0);
    ASSERT_EQ(Index(list), IndexFromEntries(list));
  }
}

// When every list is empty, longest_length is left at its last value.
TEST(WordListsTest, LongestLength) {
  WordLists lists;
  EXPECT_EQ(lists.longest_length(), 0);
  Add(lists, "abc");
  Add(lists, "abcdefghi");
  EXPECT_EQ(lists.longest_length(), 9);
  lists.RemoveAt(9, 0);
  EXPECT_EQ(lists.longest_length(), 3);
  lists.RemoveAt(3, 0);
  EXPECT_EQ(lists.longest_length(), 3);  // all empty: unchanged
  WordItem* probe = NewWordItem("abcd");
  // Take on a word that is not held returns nullptr. The same item can then go in through Insert.
  EXPECT_EQ(lists.Take(probe), nullptr);
  ASSERT_EQ(lists.Insert(probe), AddResult::kAdded);
  EXPECT_EQ(lists.longest_length(), 4);
}

// Take hands the entry out without releasing it, and its place stays: putting it back needs
// no memory and leaves the list as it was.
TEST(WordListsTest, TakeAndPutBack) {
  WordLists lists;
  for (auto w : {"Begin", "Apple", "Zebra", "Mango", "Cable"})
    Add(lists, w);
  const std::vector<uint16_t> index = Index(lists[5]);
  WordItem* probe = NewWordItem("MANGO");
  WordItem* taken = lists.Take(probe);
  FreeWordItem(probe);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(ItemWord(taken), "Mango");
  EXPECT_EQ(Words(lists[5]), (std::vector<std::string>{"Apple", "Begin", "Cable", "Zebra"}));
  EXPECT_EQ(Index(lists[5]), IndexFromEntries(lists[5]));
  // Take neither shrinks the storage nor, when the entry is put back, grows it.
  EXPECT_EQ(lists[5].capacity, 5);
  ASSERT_EQ(lists.Insert(taken), AddResult::kAdded);
  EXPECT_EQ(lists[5].capacity, 5);
  EXPECT_EQ(Index(lists[5]), index);
}

TEST(WordListsTest, ReportWordCount) {
  WordLists lists;
  RecordingConsole console;
  // The count is the total over all lengths, and each report is a separate line ending in CR LF.
  ReportWordCount(lists, console);
  Add(lists, "ab");
  Add(lists, "Zebra");
  Add(lists, std::string(64, 'x'));
  ReportWordCount(lists, console);
  EXPECT_EQ(console.out, "Words: 0\r\nWords: 3\r\n");
}

TEST(WordListsTest, ReleaseEmptiesEveryList) {
  WordLists lists;
  Add(lists, "ab");
  Add(lists, "hello");
  // Every length from 2 to 64 is back to no storage, no index and no entries.
  lists.ReleaseWordLists();
  for (int length = 2; length <= 64; ++length) {
    EXPECT_EQ(lists[length].count, 0);
    EXPECT_EQ(lists[length].capacity, 0);
    EXPECT_EQ(lists[length].bigram_index, nullptr);
    EXPECT_EQ(lists[length].entries, nullptr);
  }
}

// A distinct 5-letter word for every number below 26^5.
std::string NumberedWord(int n) {
  // The letters are base-26 digits with the last letter the lowest: 27 gives "aaabb". Same length
  // and all small letters make the list order equal to the number order.
  std::string w(5, 'a');
  for (int i = 4; i >= 0; --i, n /= 26)
    w[i] = static_cast<char>('a' + n % 26);
  return w;
}

TEST(WordListsTest, AFullListRefusesANewWordButTakesAReplacement) {
  WordLists lists;
  // Multiples of 7 leave NumberedWord(1) unheld and put NumberedWord(7) at position 1, right
  // behind "aaaaa".
  for (int i = 0; i < kListLimit; ++i) {
    WordItem* item = NewWordItem(NumberedWord(i * 7));
    ASSERT_EQ(lists.Insert(item), AddResult::kAdded);
  }
  EXPECT_EQ(lists[5].capacity, kListLimit);
  WordItem* extra = NewWordItem(NumberedWord(1));
  EXPECT_EQ(lists.Insert(extra), AddResult::kListFull);
  EXPECT_EQ(lists[5].count, kListLimit);
  FreeWordItem(extra);

  std::string upper = NumberedWord(7);
  // Subtracting 32 turns each small ASCII letter into its capital.
  for (char& c : upper)
    c = static_cast<char>(c - 32);
  // A replacement does not raise the count, so a full list still accepts it.
  EXPECT_EQ(lists.Insert(NewWordItem(upper)), AddResult::kAdded);
  EXPECT_EQ(ItemWord(WordAt(lists[5], 1)), upper);
}

// The bulk load must leave exactly what one Insert per word leaves.
void ExpectSameLists(const WordLists& a, const WordLists& b) {
  // Count, capacity, text and index must agree at every length.
  for (int length = 2; length <= 64; ++length) {
    SCOPED_TRACE(length);
    EXPECT_EQ(a[length].count, b[length].count);
    EXPECT_EQ(a[length].capacity, b[length].capacity);
    EXPECT_EQ(Words(a[length]), Words(b[length]));
    EXPECT_EQ(Index(a[length]), Index(b[length]));
  }
}

TEST(WordListsTest, BulkLoadEqualsWordByWordInsertion) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> words;
    // There are up to 399 words, 2 to 4 letters in odd rounds and 2 to 11 in even ones, from
    // letters a to d in either case. Repeats in other spellings are common.
    int n = static_cast<int>(rng() % 400);
    for (int i = 0; i < n; ++i) {
      std::string w(2 + rng() % (round % 2 ? 3 : 10), 'a');
      for (char& c : w)
        c = static_cast<char>((rng() % 2 ? 'a' : 'A') + rng() % 4);
      words.push_back(w);
    }
    // Every fourth round hands the bulk load words that are already in order.
    if (round % 4 == 0)
      std::sort(words.begin(), words.end(),
                [](auto& x, auto& y) { return CompareWords(x, y) < 0; });
    WordLists one_by_one, bulk;
    WordBatch batch;
    for (const std::string& w : words) {
      ASSERT_EQ(one_by_one.Insert(NewWordItem(w)), AddResult::kAdded);
      batch.Add(w);
    }
    ASSERT_EQ(bulk.AddWordsInBulk(batch), AddResult::kAdded);
    ExpectSameLists(one_by_one, bulk);
    ExpectLookUpsRight(one_by_one);
    ExpectLookUpsRight(bulk);
  }
}

TEST(WordListsTest, BulkLoadAtTheLimit) {
  WordLists lists;
  WordBatch batch;
  // The batch comes in descending order. "AAAAA" compares equal to NumberedWord(0) and, being
  // later in the batch, replaces it, so the count stays at the limit.
  for (int i = kListLimit - 1; i >= 0; --i)
    batch.Add(NumberedWord(i));
  batch.Add("AAAAA");  // replaces "aaaaa"
  ASSERT_EQ(lists.AddWordsInBulk(batch), AddResult::kAdded);
  EXPECT_EQ(lists[5].count, kListLimit);
  EXPECT_EQ(lists[5].capacity, kListLimit);
  EXPECT_EQ(ItemWord(WordAt(lists[5], 0)), "AAAAA");

  WordLists over;
  WordBatch too_many;
  // This is one distinct word more than a list can hold.
  for (int i = 0; i <= kListLimit; ++i)
    too_many.Add(NumberedWord(i));
  EXPECT_EQ(over.AddWordsInBulk(too_many), AddResult::kListFull);
}

TEST(WordListsTest, BulkIntoAListThatHoldsWordsGoesWordByWord) {
  WordLists expected, lists;
  for (auto w : {"gamma", "alpha"}) {
    Add(expected, w);
    Add(lists, w);
  }
  WordBatch batch;
  // "ALPHA" must replace "alpha" just as a single Insert does, and the other two are new.
  for (auto w : {"ALPHA", "delta", "Beta"}) {
    batch.Add(w);
    ASSERT_EQ(expected.Insert(NewWordItem(w)), AddResult::kAdded);
  }
  ASSERT_EQ(lists.AddWordsInBulk(batch), AddResult::kAdded);
  ExpectSameLists(expected, lists);
}

// Long words that differ only outside their first, middle and last eight letters share a hash;
// the table still tells them apart by their letters.
TEST(WordListsTest, WordsWithOneHashAreToldApartByTheirLetters) {
  // 30 letters: the middle eight are 11 to 18; letters 8 to 10 and 19 to 21 are not hashed.
  const std::string base = "abcdefghIJKLMNOPQRSTUVWXyzabcd";
  // Letters 8 to 10 are swapped for the tail, which leaves every hashed letter alone.
  std::vector<std::string> alike;
  for (std::string tail : {"iii", "jjj", "kkk"}) {
    std::string word = base;
    word.replace(8, 3, tail);
    alike.push_back(word);
  }
  auto hash = [](const std::string& w) { return WordHash(w.data(), static_cast<int>(w.size())); };
  ASSERT_EQ(hash(alike[0]), hash(alike[1]));
  // The table is asked with lowered letters, so the hash must also agree across case.
  ASSERT_EQ(hash(alike[0]), hash(Lowered(alike[2])));
  WordLists lists;
  Add(lists, alike[0]);
  Add(lists, alike[2]);
  EXPECT_EQ(TableFind(lists, alike[0]), 0);
  EXPECT_EQ(TableFind(lists, alike[2]), 1);
  // alike[1] shares the hash but is not held, so the table must compare letters and report -1.
  EXPECT_EQ(TableFind(lists, alike[1]), -1);
  Add(lists, alike[1]);
  ExpectLookUpsRight(lists);
}

// Inserts, replacements, takes and removals in any order, into lists built one by one or in
// bulk, over few letters (so words share their first and last letters) and every length, with
// long words that share a hash: every look-up stays right, also after the filters were made
// anew.
TEST(WordListsTest, RandomChangesKeepEveryLookUpRight) {
  std::mt19937 rng(99);
  auto letters = [&](int n) {
    std::string w;
    for (int i = 0; i < n; ++i)
      w += static_cast<char>((rng() % 2 ? 'a' : 'A') + rng() % 3);
    return w;
  };
  std::vector<std::string> pool;
  // Every third word has 2 to 4 letters, so it hits the case bytes. The rest have 2 to 64 letters
  // from a to c in either case, so first and last letters repeat.
  for (int i = 0; i < 600; ++i)
    pool.push_back(
        letters(i % 3 == 0 ? 2 + static_cast<int>(rng() % 3) : 2 + static_cast<int>(rng() % 63)));
  // These are 30-letter words that differ only in letters 8 to 10.
  for (int i = 0; i < 40; ++i) {  // one hash for all: only letters 8 to 10 differ
    std::string w = "qqqqqqqq" + letters(3) + "rrrrrrrrrrrrrrrrrrr";
    pool.push_back(w);
  }
  for (int round = 0; round < 4; ++round) {
    WordLists lists;
    // Odd rounds start from a bulk load, so later changes run on lists built that way.
    if (round % 2 == 1) {
      WordBatch batch;
      for (int i = 0; i < 300; ++i)
        batch.Add(pool[rng() % pool.size()]);
      ASSERT_EQ(lists.AddWordsInBulk(batch), AddResult::kAdded);
      ExpectLookUpsRight(lists);
    }
    for (int step = 0; step < 1500; ++step) {
      const std::string& word = pool[rng() % pool.size()];
      switch (rng() % 4) {
        case 0:
          ASSERT_EQ(lists.Insert(NewWordItem(word)), AddResult::kAdded);
          break;
        case 1: {
          std::string spelling = word;  // a new spelling replaces the old one
          for (char& c : spelling)
            c = static_cast<char>(rng() % 2 ? c ^ kLowerBit : c);
          ASSERT_EQ(lists.Insert(NewWordItem(spelling)), AddResult::kAdded);
          break;
        }
        case 2: {
          WordItem* probe = NewWordItem(word);
          FreeWordItem(lists.Take(probe));
          FreeWordItem(probe);
          break;
        }
        default: {
          const WordList& list = lists[static_cast<int>(word.size())];
          // A random position is removed, which shifts every later entry in the hash table's view.
          if (list.count > 0)
            lists.RemoveAt(static_cast<int>(word.size()), static_cast<int>(rng() % list.count));
        }
      }
      // Every 100 steps, all look-ups are checked, and a word that FindWord cannot find must also
      // miss the table.
      if (step % 100 == 99) {
        ExpectLookUpsRight(lists);
        std::string absent = letters(2 + static_cast<int>(rng() % 63));
        WordItem* probe = NewWordItem(absent);
        if (!FindWord(lists[static_cast<int>(absent.size())], probe).found) {
          EXPECT_EQ(TableFind(lists, absent), -1) << absent;
        }
        FreeWordItem(probe);
      }
    }
    ExpectLookUpsRight(lists);
  }
}

// A bulk load keeps its items in the lists' own storage: one taken out stays valid while the
// lists live, freeing it does nothing, and it can go back in.
TEST(WordListsTest, AnItemTakenFromABulkLoadStaysValidWhileTheListsLive) {
  WordLists lists;
  WordBatch batch;
  for (auto w : {"Alpha", "Bravo", "Charlie", "delta"})
    batch.Add(w);
  ASSERT_EQ(lists.AddWordsInBulk(batch), AddResult::kAdded);
  WordItem* probe = NewWordItem("BRAVO");
  WordItem* taken = lists.Take(probe);
  FreeWordItem(probe);
  ASSERT_NE(taken, nullptr);
  // More inserts, one into the same list and one into another length, must not disturb the taken
  // item's text.
  Add(lists, "bRAVO");
  Add(lists, "echoes");
  EXPECT_EQ(ItemWord(taken), "Bravo");
  FreeWordItem(taken);  // nothing to release: the lists own its storage
  EXPECT_EQ(ItemWord(taken), "Bravo");
  probe = NewWordItem("bravo");
  // Removing "bRAVO" frees its place, so the taken item goes back as a new word, not as a
  // replacement.
  FreeWordItem(lists.Take(probe));
  FreeWordItem(probe);
  ASSERT_EQ(lists.Insert(taken), AddResult::kAdded);
  EXPECT_EQ(Words(lists[5]), (std::vector<std::string>{"Alpha", "Bravo", "delta"}));
  ExpectLookUpsRight(lists);
}

}  // namespace
}  // namespace kase
