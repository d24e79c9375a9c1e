#include "casing/recasing/dictionary_matching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "casing/recasing/test_words.h"

namespace kase {
namespace {

std::span<uint8_t> Bytes(std::string& s) {
  return {reinterpret_cast<uint8_t*>(s.data()), s.size()};
}

// Matches the whole of `identifier`.
std::string Match(std::string identifier, const WordLists& words, MatchScratch& scratch) {
  MatchIdentifier(Bytes(identifier), 0, static_cast<int>(identifier.size()) - 1, words, scratch);
  return identifier;
}

std::string Repeat(std::string_view s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += s;
  return out;
}

TEST(MatchIdentifierTest, Examples) {
  struct Case {
    std::vector<std::string_view> words;
    std::string identifier;
    std::string expected;
  };
  const Case cases[] = {
      // Same length: the pair "ge" occurs before "me", so GetMem takes 0 to 5 first.
      {{"GetMem", "Memory"}, "getmemory", "GetMemORY"},
      // The longer word first; the shorter fits in front of it or behind it.
      {{"Memory", "Get"}, "getmemory", "GetMemory"},
      {{"Memory", "Get"}, "memoryget", "MemoryGet"},
      {{"Get"}, "getget", "GetGet"},
      {{"Block", "Read"}, "xblockread", "XBlockRead"},
      {{"Block", "Read"}, "xyz", "XYZ"},
      {{"Block", "Read"}, "x", "X"},
      {{}, "getmem", "GETMEM"},
      // Case is ignored on both sides; the word's own case is written.
      {{"GetMem"}, "GETMEM", "GetMem"},
      {{"GetMem"}, "getmem", "GetMem"},
      {{"gETmEM"}, "GetMem", "gETmEM"},
      // A word longer than the identifier never matches.
      {{"GetMemory"}, "getmem", "GETMEM"},
      // Within a length, keys in order of first appearance, not in dictionary order.
      {{"Yzab", "Abcd"}, "yzabcd", "YzabCD"},
      // Within a key, list order; within a word, left to right. The first candidate wins.
      {{"Aba", "Abc"}, "ababc", "AbaBC"},
      {{"Aba"}, "ababa", "AbaBA"},
      // A key met again later comes before a key first met in between: "ab" at 4 is tried
      // before "ca" at 3, though it lies to the right of it.
      {{"Ca", "Ab"}, "abqcab", "AbQCAb"},
      {{"Cab", "Abc"}, "abczcabc", "AbcZCAbc"},
      // No key twice: left to right.
      {{"Cab", "Abc"}, "zcabc", "ZCabC"},
      // 300 letters: the first 45 keep their case, the last 255 are matched.
      {{"Get"}, Repeat("get", 100), Repeat("get", 15) + Repeat("Get", 85)},
      // The window starts inside a word: its tail is upper-cased.
      {{"Get"}, Repeat("get", 100) + "x", Repeat("get", 15) + "gET" + Repeat("Get", 84) + "X"},
  };
  MatchScratch scratch;
  for (const Case& c : cases) {
    WordLists words;
    AddTestWords(words, c.words);
    EXPECT_EQ(Match(c.identifier, words, scratch), c.expected) << c.identifier;
  }
}

TEST(MatchIdentifierTest, WordNeverRunsPastTheIdentifier) {
  WordLists words;
  AddTestWords(words, {"GetMem"});
  MatchScratch scratch;
  // The letters behind the identifier would complete the word.
  std::string line = "getmem";
  MatchIdentifier(Bytes(line), 0, 4, words, scratch);
  EXPECT_EQ(line, "GETMEm");
  line = "getmem";
  MatchIdentifier(Bytes(line), 1, 5, words, scratch);
  EXPECT_EQ(line, "gETMEM");
}

TEST(MatchIdentifierTest, EmptyAndOneLetterIdentifiers) {
  WordLists words;
  AddTestWords(words, {"GetMem", "Ab"});
  MatchScratch scratch;
  std::string line = "getmemabab";
  MatchIdentifier(Bytes(line), 3, 2, words, scratch);  // empty
  EXPECT_EQ(line, "getmemabab");
  MatchIdentifier(Bytes(line), 0, 0, words, scratch);  // one letter, no look-up
  EXPECT_EQ(line, "Getmemabab");
  MatchIdentifier(Bytes(line), 0, 9, words, scratch);
  EXPECT_EQ(line, "GetMemAbAb");
}

// Words of 2 and 3 letters are written in the case the dictionary holds them in now: a new
// spelling replaces the old one, and a removed word is no longer found.
TEST(MatchIdentifierTest, ShortWordsFollowChangesToTheDictionary) {
  WordLists words;
  AddTestWords(words, {"Ab", "Xyz", "GetMem"});
  MatchScratch scratch;
  EXPECT_EQ(Match("abxyz", words, scratch), "AbXyz");
  EXPECT_EQ(Match("xyz", words, scratch), "Xyz");
  AddTestWords(words, {"aB", "xYZ"});
  EXPECT_EQ(Match("abxyz", words, scratch), "aBxYZ");
  EXPECT_EQ(Match("ab", words, scratch), "aB");
  WordItem* probe = NewWordItem("XYZ");
  FreeWordItem(words.Take(probe));
  FreeWordItem(probe);
  EXPECT_EQ(Match("abxyz", words, scratch), "aBXYZ");
  EXPECT_EQ(Match("xyz", words, scratch), "XYZ");
  words.RemoveAt(2, 0);
  EXPECT_EQ(Match("abxyz", words, scratch), "ABXYZ");
  EXPECT_EQ(Match("getmemab", words, scratch), "GetMemAB");
}

// The matching as the domain describes it, with nothing skipped: every length from the longest
// down, every key in order of first appearance, every word of the list in list order that has
// the key, every start position left to right, and a plain array for the free indices.
// `placed`, when given, counts the words placed by their length.
void ReferenceMatch(std::string& line, int start, int end, const WordLists& words,
                    std::array<int, kLongestWord + 1>* placed = nullptr) {
  if (start > end) return;
  if (end - start > 254) start = end - 254;
  const int size = end - start + 1;
  const int line_size = static_cast<int>(line.size());
  auto lower = [](char c) { return LowerTable(static_cast<uint8_t>(c)); };
  auto key_of = [](char a, char b) {
    return WordKey(static_cast<uint8_t>(a), static_cast<uint8_t>(b));
  };
  bool free[256] = {};
  for (int p = 0; p < size; ++p)
    free[p] = true;
  if (size > 1) {
    std::vector<int> keys;
    for (int p = 0; p + 1 < size; ++p) {
      int key = key_of(line[start + p], line[start + p + 1]);
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    for (int length = words.longest_length(); length >= 2; --length) {
      const WordList& list = words[length];
      for (int key : keys) {
        for (int j = 0; j < list.count; ++j) {
          std::string_view word = ItemWord(WordAt(list, j));
          if (key_of(word[0], word[1]) != key) continue;
          for (int p = 0; p + 1 < size; ++p) {
            const int s = start + p;
            if (key_of(line[s], line[s + 1]) != key || s + length > line_size) continue;
            bool fits = true;
            for (int q = 0; q < length; ++q)
              fits = fits && p + q < size && free[p + q] && lower(word[q]) == lower(line[s + q]);
            if (!fits) continue;
            for (int q = 0; q < length; ++q) {
              line[s + q] = word[q];
              free[p + q] = false;
            }
            if (placed != nullptr) ++(*placed)[length];
          }
        }
      }
    }
  }
  for (int p = 0; p < size; ++p)
    if (free[p])
      line[start + p] = static_cast<char>(ToUpper866(static_cast<uint8_t>(line[start + p])));
}

class RandomText {
 public:
  explicit RandomText(uint32_t seed) : rng_(seed) {}
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  bool Chance(int percent) { return Between(1, 100) <= percent; }
  // Letters from the first `alphabet` letters, in random case.
  std::string Letters(int count, int alphabet) {
    std::string s;
    for (int i = 0; i < count; ++i)
      s += static_cast<char>((Chance(50) ? 'a' : 'A') + Between(0, alphabet - 1));
    return s;
  }
  std::string Mixed(std::string s) {
    for (char& c : s)
      c = static_cast<char>(Chance(50) ? ToUpper866(static_cast<uint8_t>(c))
                                       : LowerTable(static_cast<uint8_t>(c)));
    return s;
  }

 private:
  std::mt19937 rng_;
};

// What a call finds in the scratch must not matter: other calls leave anything there.
void FillWithNoise(RandomText& random, MatchScratch& scratch) {
  if (!random.Chance(30)) return;
  for (uint8_t& entry : scratch.first_pair)
    entry = static_cast<uint8_t>(random.Between(0, 255));
}

// Random identifiers over small alphabets, so that pairs repeat and words overlap, against
// dictionaries of random words and of pieces of the identifier (shared prefixes, overlaps).
TEST(MatchIdentifierTest, AgreesWithTheReferenceOnRandomInput) {
  RandomText random(20261212);
  MatchScratch scratch;
  int matched_letters = 0;
  for (int round = 0; round < 4000; ++round) {
    const int alphabet = std::vector<int>{2, 3, 4, 6, 26}[random.Between(0, 4)];
    int identifier_size = random.Between(1, 24);
    if (random.Chance(10)) identifier_size = random.Between(240, 300);
    if (random.Chance(3)) identifier_size = random.Between(254, 256);
    if (random.Chance(5)) identifier_size = 1;
    const std::string before = random.Letters(random.Between(0, 4), alphabet);
    const std::string identifier = random.Letters(identifier_size, alphabet);
    const std::string behind = random.Letters(random.Between(0, 4), alphabet);

    std::vector<std::string> candidates;
    // Dense dictionaries give keys with many words of one length.
    const int word_count = random.Chance(20) ? random.Between(100, 400) : random.Between(0, 30);
    for (int i = 0; i < word_count; ++i) {
      if (random.Chance(60)) {
        // A piece of the line, sometimes reaching into the letters around the identifier.
        const std::string line = before + identifier + behind;
        if (line.size() < 2) continue;
        const int length = random.Between(2, std::min<int>(12, static_cast<int>(line.size())));
        const int from = random.Between(0, static_cast<int>(line.size()) - length);
        candidates.push_back(random.Mixed(line.substr(from, length)));
      } else {
        const int length = random.Chance(90) ? random.Between(2, 7) : random.Between(8, 64);
        candidates.push_back(random.Letters(length, alphabet));
      }
    }
    WordLists words;
    std::vector<std::string_view> views(candidates.begin(), candidates.end());
    AddTestWords(words, views);
    // Removals leave lists with storage but no words.
    for (int length = kShortestWord; length <= kLongestWord; ++length)
      while (words[length].count > 0 && random.Chance(15))
        words.RemoveAt(length, random.Between(0, words[length].count - 1));

    std::string expected = before + identifier + behind;
    std::string actual = expected;
    const int start = static_cast<int>(before.size());
    const int end = start + identifier_size - 1;
    ReferenceMatch(expected, start, end, words);
    FillWithNoise(random, scratch);
    MatchIdentifier(Bytes(actual), start, end, words, scratch);
    ASSERT_EQ(actual, expected) << "round " << round << " identifier " << identifier;
    for (int i = start; i < end; ++i)
      matched_letters += actual[i] != ToUpper866(static_cast<uint8_t>(actual[i]));
  }
  // The input must exercise matching, not only the upper-casing of uncovered letters.
  EXPECT_GT(matched_letters, 10000);
}

// All words over the first `alphabet` letters of `length`, in random case.
void AllWordsOf(RandomText& random, int alphabet, int length, std::vector<std::string>& out) {
  int total = 1;
  for (int i = 0; i < length; ++i)
    total *= alphabet;
  for (int n = 0; n < total; ++n) {
    std::string word;
    for (int i = 0, rest = n; i < length; ++i, rest /= alphabet)
      word += static_cast<char>('a' + rest % alphabet);
    out.push_back(random.Mixed(word));
  }
}

// Changes the dictionary as the word popup and the language server do: new words, new
// spellings of words it holds, words taken out and removed.
void ChangeWords(RandomText& random, WordLists& words, const std::string& theme) {
  for (int change = random.Between(0, 6); change > 0; --change) {
    const int length = random.Chance(50) ? random.Between(2, 10) : random.Between(2, 64);
    const WordList& list = words[length];
    switch (random.Between(0, 3)) {
      case 0: {
        const int from = random.Between(0, static_cast<int>(theme.size()) - length);
        ASSERT_EQ(words.Insert(NewWordItem(random.Mixed(theme.substr(from, length)))),
                  AddResult::kAdded);
        break;
      }
      case 1:
        if (list.count > 0) {
          const std::string_view word = ItemWord(WordAt(list, random.Between(0, list.count - 1)));
          ASSERT_EQ(words.Insert(NewWordItem(random.Mixed(std::string(word)))), AddResult::kAdded);
        }
        break;
      case 2:
        if (list.count > 0) {
          WordItem* probe = NewWordItem(
              random.Mixed(std::string(ItemWord(WordAt(list, random.Between(0, list.count - 1))))));
          FreeWordItem(words.Take(probe));
          FreeWordItem(probe);
        }
        break;
      default:
        if (list.count > 0) words.RemoveAt(length, random.Between(0, list.count - 1));
    }
  }
}

// Long identifiers (up to 300 letters) over few letters, so that pairs repeat and words overlap
// a lot, against dense dictionaries with words of every length from 2 to 64, many of them
// pieces of the identifiers, built in bulk or word by word and changed between identifiers.
TEST(MatchIdentifierTest, AgreesWithTheReferenceOnLongIdentifiersAndChangingDictionaries) {
  RandomText random(7001);
  MatchScratch scratch;
  int matched_letters = 0;
  std::array<int, kLongestWord + 1> placed{};
  for (int round = 0; round < 1000; ++round) {
    const int alphabet = std::vector<int>{2, 2, 3, 4, 26}[random.Between(0, 4)];
    const std::string theme = random.Letters(330, alphabet);
    std::vector<std::string> pool;
    if (alphabet <= 3 && random.Chance(50))  // every short word: every pair and triple is one
      for (int length = 2; length <= (alphabet == 2 ? 8 : 5); ++length)
        AllWordsOf(random, alphabet, length, pool);
    for (int i = random.Between(20, 150); i > 0; --i) {
      const int length = random.Chance(50)   ? random.Between(2, 8)
                         : random.Chance(60) ? random.Between(9, 24)
                                             : random.Between(25, 64);
      const int from = random.Between(0, static_cast<int>(theme.size()) - length);
      pool.push_back(random.Mixed(theme.substr(from, length)));
    }
    for (int i = random.Between(0, 50); i > 0; --i)
      pool.push_back(random.Letters(random.Between(2, 64), alphabet));
    WordLists words;
    if (random.Chance(50)) {
      WordBatch batch;
      for (const std::string& word : pool)
        batch.Add(word);
      ASSERT_EQ(words.AddWordsInBulk(batch), AddResult::kAdded);
    } else {
      AddTestWords(words, std::vector<std::string_view>(pool.begin(), pool.end()));
    }

    for (int call = 0; call < 5; ++call) {
      int size = random.Chance(60)   ? random.Between(1, 24)
                 : random.Chance(75) ? random.Between(25, 300)
                                     : random.Between(254, 256);
      const int from = random.Between(0, static_cast<int>(theme.size()) - size);
      const std::string identifier = random.Chance(70) ? random.Mixed(theme.substr(from, size))
                                                       : random.Letters(size, alphabet);
      const std::string before = random.Letters(random.Between(0, 3), alphabet);
      const std::string behind = random.Letters(random.Between(0, 3), alphabet);
      std::string expected = before + identifier + behind;
      std::string actual = expected;
      const int start = static_cast<int>(before.size());
      const int end = start + size - 1;
      ReferenceMatch(expected, start, end, words, &placed);
      FillWithNoise(random, scratch);
      MatchIdentifier(Bytes(actual), start, end, words, scratch);
      ASSERT_EQ(actual, expected) << "round " << round << " call " << call;
      for (int i = start; i <= end; ++i)
        matched_letters += actual[i] != ToUpper866(static_cast<uint8_t>(actual[i]));
      ChangeWords(random, words, theme);
    }
  }
  EXPECT_GT(matched_letters, 100000);
  // Words of every kind of length were placed: short, long, and past the exact lengths of the
  // tables by first letters.
  int long_words = 0;
  int longest_words = 0;
  for (int length = 17; length <= 24; ++length)
    long_words += placed[length];
  for (int length = 25; length <= kLongestWord; ++length)
    longest_words += placed[length];
  EXPECT_GT(placed[2], 2000);
  EXPECT_GT(placed[3], 2000);
  EXPECT_GT(placed[9], 100);
  EXPECT_GT(long_words, 300);
  EXPECT_GT(longest_words, 500);
}

// Dictionaries where nearly every pair and triple of letters is a word, as in the largest one,
// with identifiers where letter pairs seldom repeat (the left-to-right path) and where they
// often do, changed between identifiers.
TEST(MatchIdentifierTest, AgreesWithTheReferenceOnDenseShortWords) {
  RandomText random(4242);
  MatchScratch scratch;
  int matched_letters = 0;
  for (int round = 0; round < 40; ++round) {
    // Over 18 letters, one in eight pairs and triples is a word many times over; over 4, not.
    const int alphabet = random.Chance(50) ? 18 : 4;
    std::vector<std::string> pool;
    AllWordsOf(random, alphabet, 2, pool);
    std::vector<std::string> triples;
    AllWordsOf(random, alphabet, 3, triples);
    for (const std::string& triple : triples)
      if (random.Chance(90)) pool.push_back(triple);
    const std::string theme = random.Letters(300, alphabet);
    for (int i = random.Between(0, 60); i > 0; --i) {
      const int length = random.Between(4, 12);
      const int from = random.Between(0, static_cast<int>(theme.size()) - length);
      pool.push_back(random.Mixed(theme.substr(from, length)));
    }
    WordLists words;
    AddTestWords(words, std::vector<std::string_view>(pool.begin(), pool.end()));
    for (int call = 0; call < 25; ++call) {
      const int size = random.Chance(80) ? random.Between(2, 14) : random.Between(15, 80);
      const int from = random.Between(0, static_cast<int>(theme.size()) - size);
      const std::string identifier = random.Chance(50) ? random.Mixed(theme.substr(from, size))
                                                       : random.Letters(size, alphabet);
      std::string expected = identifier;
      std::string actual = identifier;
      ReferenceMatch(expected, 0, size - 1, words);
      FillWithNoise(random, scratch);
      MatchIdentifier(Bytes(actual), 0, size - 1, words, scratch);
      ASSERT_EQ(actual, expected) << "round " << round << " call " << call;
      for (char c : actual)
        matched_letters += c != ToUpper866(static_cast<uint8_t>(c));
      ChangeWords(random, words, theme);
    }
  }
  EXPECT_GT(matched_letters, 3000);
}

}  // namespace
}  // namespace kase
