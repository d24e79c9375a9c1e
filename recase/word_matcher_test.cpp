#include "recase/word_matcher.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "casing/recasing/dictionary_matching.h"
#include "casing/recasing/test_words.h"
#include "casing/text.h"

namespace recase {
namespace {

std::string Upper(std::string s) {
  for (char& c : s)
    c = static_cast<char>(kase::ToUpper866(static_cast<uint8_t>(c)));
  return s;
}

// What the engine makes of a lower-case run with the placed words written in `spellings`.
std::string Recased(std::string_view run, const std::vector<PlacedWord>& placed,
                    const std::map<std::string, std::string>& spellings, const WordMatcher& m) {
  const std::size_t window = run.size() > 255 ? run.size() - 255 : 0;
  std::string out(run);
  for (std::size_t i = window; i < out.size(); ++i)
    out[i] = Upper(std::string(1, out[i]))[0];
  for (const PlacedWord& p : placed)
    out.replace(p.begin, p.length, spellings.at(std::string(m.word(p.word))));
  return out;
}

TEST(WordMatcherTest, Examples) {
  WordMatcher matcher;
  const uint32_t get_mem = matcher.Add("getmem");
  const uint32_t memory = matcher.Add("memory");
  EXPECT_EQ(matcher.Add("getmem"), get_mem);
  EXPECT_EQ(matcher.Find("memory"), memory);
  EXPECT_EQ(matcher.Find("memo"), WordMatcher::kNoWord);
  std::vector<uint8_t> flags(matcher.size(), 1);
  std::vector<PlacedWord> placed;
  WordMatcher::Scratch scratch;
  // Same length: the pair "ge" occurs before "me", so GetMem is tried first and wins.
  matcher.Match("getmemory", flags, 1, 0, WordMatcher::kNoWord, placed, scratch);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].word, get_mem);
  EXPECT_EQ(placed[0].begin, 0);
  // Left out, or its flag refused: memory then fits.
  for (auto [refused, left_out] : {std::pair{0, get_mem}, std::pair{2, WordMatcher::kNoWord}}) {
    flags[get_mem] = 3;
    matcher.Match("getmemory", flags, 1, static_cast<uint8_t>(refused), left_out, placed, scratch);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].word, memory);
    EXPECT_EQ(placed[0].begin, 3);
  }
}

// Random runs over small alphabets, so that pairs repeat and words overlap, against the engine
// itself with a dictionary of the words that take part.
TEST(WordMatcherTest, PlacesWhatTheEngineMatches) {
  std::mt19937 rng(20261213);
  auto between = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
  };
  kase::MatchScratch scratch;
  WordMatcher::Scratch match_scratch;
  int placed_words = 0;
  int watched_seen = 0;
  int watched_unseen = 0;
  for (int round = 0; round < 3000; ++round) {
    const int alphabet = std::vector<int>{2, 3, 4, 26}[between(0, 3)];
    auto letters = [&](int count) {
      std::string s;
      for (int i = 0; i < count; ++i)
        s += static_cast<char>('a' + between(0, alphabet - 1));
      return s;
    };
    const int size = between(0, 10) == 0 ? between(250, 300) : between(1, 24);
    const std::string run = letters(size);

    WordMatcher matcher;
    std::map<std::string, std::string> spellings;
    std::vector<uint8_t> flags;
    kase::WordLists engine_words;
    const int word_count = between(0, 10) == 0 ? between(100, 300) : between(0, 30);
    for (int i = 0; i < word_count; ++i) {
      std::string word;
      if (between(0, 9) < 6 && run.size() >= 2) {
        const int length = between(2, std::min<int>(12, static_cast<int>(run.size())));
        word = run.substr(between(0, static_cast<int>(run.size()) - length), length);
      } else {
        word = letters(between(0, 9) == 0 ? between(8, 64) : between(2, 7));
      }
      const uint32_t id = matcher.Add(word);
      if (id < flags.size()) continue;
      std::string spelling = word;
      for (char& c : spelling)
        if (between(0, 1) == 1) c = static_cast<char>(c - 'a' + 'A');
      spellings[word] = spelling;
      flags.push_back(static_cast<uint8_t>(between(0, 3)));
    }
    const uint32_t left_out = matcher.size() > 0 && between(0, 1) == 1
                                  ? static_cast<uint32_t>(between(0, matcher.size() - 1))
                                  : WordMatcher::kNoWord;
    for (uint32_t id = 0; id < matcher.size(); ++id) {
      if (id == left_out || (flags[id] & 1) == 0 || (flags[id] & 2) != 0) continue;
      kase::AddTestWords(engine_words, {spellings[std::string(matcher.word(id))]});
    }

    std::vector<PlacedWord> placed;
    matcher.Match(run, flags, 1, 2, left_out, placed, match_scratch);
    std::string line = run;
    kase::MatchIdentifier(std::span(reinterpret_cast<uint8_t*>(line.data()), line.size()), 0,
                          static_cast<int>(line.size()) - 1, engine_words, scratch);
    ASSERT_EQ(Recased(run, placed, spellings, matcher), line) << "round " << round;
    placed_words += static_cast<int>(placed.size());
    // Found once, then placed with the word left out: the same words in the same places.
    std::vector<WordMatcher::Candidate> found;
    std::vector<PlacedWord> replayed;
    std::vector<bool> taken;
    // Refused by Place rather than by FindAll: the same.
    const bool refused_later = round % 2 == 0;
    matcher.FindAll(run, flags, 1, refused_later ? 0 : 2, found, match_scratch);
    WordMatcher::Place(run.size(), found, left_out, flags, refused_later ? 2 : 0, replayed, taken);
    ASSERT_EQ(replayed.size(), placed.size()) << "round " << round;
    for (std::size_t i = 0; i < placed.size(); ++i) {
      EXPECT_EQ(replayed[i].word, placed[i].word) << "round " << round;
      EXPECT_EQ(replayed[i].begin, placed[i].begin) << "round " << round;
      EXPECT_EQ(replayed[i].length, placed[i].length) << "round " << round;
    }

    // Where no word taking part has the watched flag, refusing it places the same words.
    std::vector<PlacedWord> watching;
    if (matcher.Match(run, flags, 1, 0, left_out, watching, match_scratch, 2)) {
      ++watched_seen;
    } else {
      ++watched_unseen;
      std::vector<PlacedWord> refusing;
      matcher.Match(run, flags, 1, 2, left_out, refusing, match_scratch);
      ASSERT_EQ(refusing.size(), watching.size()) << "round " << round;
      for (std::size_t i = 0; i < refusing.size(); ++i) {
        EXPECT_EQ(refusing[i].word, watching[i].word) << "round " << round;
        EXPECT_EQ(refusing[i].begin, watching[i].begin) << "round " << round;
      }
    }

    // The same words, in the same places and order, from the subset of the words taking part
    // (numbered as the whole set numbers them), and from a matcher whose filters were left out
    // while the words went in, before and after they are built.
    auto same_as_whole_set = [&](const WordMatcher& other, const char* which) {
      std::vector<PlacedWord> other_placed;
      other.Match(run, flags, 1, 2, left_out, other_placed, match_scratch);
      ASSERT_EQ(other_placed.size(), placed.size()) << which << ", round " << round;
      for (std::size_t i = 0; i < placed.size(); ++i) {
        EXPECT_EQ(other_placed[i].word, placed[i].word) << which << ", round " << round;
        EXPECT_EQ(other_placed[i].begin, placed[i].begin) << which << ", round " << round;
      }
      std::vector<WordMatcher::Candidate> other_found;
      other.FindAll(run, flags, 1, refused_later ? 0 : 2, other_found, match_scratch);
      ASSERT_EQ(other_found.size(), found.size()) << which << ", round " << round;
      for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(other_found[i].word, found[i].word) << which << ", round " << round;
        EXPECT_EQ(other_found[i].begin, found[i].begin) << which << ", round " << round;
        EXPECT_EQ(other_found[i].length, found[i].length) << which << ", round " << round;
      }
    };
    WordMatcher whole_set = matcher;
    same_as_whole_set(WordMatcher::Subset(matcher, flags, 1), "subset");
    whole_set.ReleaseLookups();
    same_as_whole_set(WordMatcher::Subset(whole_set, flags, 1), "subset of a released set");
    WordMatcher deferred;
    deferred.DeferFilters();
    for (uint32_t id = 0; id < matcher.size(); ++id)
      ASSERT_EQ(deferred.Add(matcher.word(id)), id);
    same_as_whole_set(deferred, "filters deferred");
    deferred.BuildFilters();
    same_as_whole_set(deferred, "filters built");
  }
  EXPECT_GT(placed_words, 3000);  // the cases were not all empty
  EXPECT_GT(watched_seen, 300);
  EXPECT_GT(watched_unseen, 300);
}

TEST(WordMatcherTest, ASubsetFindsItsWordsByTheirNumbersInTheWholeSet) {
  WordMatcher matcher;
  matcher.Reserve(5000);  // room made ahead changes nothing found
  std::vector<uint8_t> flags;
  for (int i = 0; i < 3000; ++i) {
    std::string word = "w";
    for (int n = i; n > 0 || word.size() < 3; n /= 26)
      word += static_cast<char>('a' + n % 26);
    ASSERT_EQ(matcher.Add(word), static_cast<uint32_t>(i));
    flags.push_back(i % 3 == 0 ? 1 : 0);
  }
  const WordMatcher subset = WordMatcher::Subset(matcher, flags, 1);
  for (uint32_t id = 0; id < matcher.size(); ++id) {
    EXPECT_EQ(matcher.Find(matcher.word(id)), id);
    EXPECT_EQ(subset.Find(matcher.word(id)), flags[id] == 1 ? id : WordMatcher::kNoWord) << id;
  }
}

}  // namespace
}  // namespace recase
