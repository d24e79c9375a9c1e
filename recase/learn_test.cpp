#include "recase/learn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "casing/recasing/dictionary_matching.h"
#include "casing/testing/allocation_failure.h"

namespace recase {
namespace {

std::vector<std::string> Words(const kase::WordLists& lists) {
  std::vector<std::string> words;
  for (int length = kase::kLongestWord; length >= kase::kShortestWord; --length)
    for (int i = 0; i < lists[length].count; ++i)
      words.emplace_back(kase::ItemWord(kase::WordAt(lists[length], i)));
  return words;
}

void Fill(kase::WordLists& lists, const std::vector<std::string>& words) {
  for (const std::string& word : words)
    EXPECT_EQ(lists.Insert(kase::NewWordItem(word)), kase::AddResult::kAdded);
}

// Another writer added, respelt and removed words of the base while the sources were learnt:
// the learnt dictionary takes those changes, and keeps what it learnt besides.
TEST(LearnTest, ChangesMadeToTheBaseMeanwhileAreBroughtIn) {
  kase::WordLists read, now, learnt;
  Fill(read, {"Alpha", "Bravo", "Gone", "Kept"});
  Fill(now, {"Alpha", "BRAVO", "Added", "Kept"});
  Fill(learnt, {"Alpha", "Bravo", "Gone", "Kept", "Learnt", "GONER"});
  ASSERT_TRUE(ApplyChangesMadeMeanwhile(read, now, learnt));
  EXPECT_EQ(Words(learnt),
            (std::vector<std::string>{"Learnt", "Added", "Alpha", "BRAVO", "GONER", "Kept"}));
}

TEST(LearnTest, CapitalisedPartsCutAtCaseChanges) {
  using Parts = std::vector<std::string_view>;
  EXPECT_EQ(CapitalisedParts("GetFileName"), (Parts{"Get", "File", "Name"}));
  EXPECT_EQ(CapitalisedParts("HTMLWriter"), (Parts{"HTML", "Writer"}));
  EXPECT_EQ(CapitalisedParts("getX"), (Parts{"get", "X"}));
  EXPECT_EQ(CapitalisedParts("TFoo"), (Parts{"T", "Foo"}));
  EXPECT_EQ(CapitalisedParts("lower"), (Parts{"lower"}));
  EXPECT_EQ(CapitalisedParts("UPPER"), (Parts{"UPPER"}));
}

// Only identifiers count, each letter run of them; the spelling that restores the most
// identifiers wins, and an identifier that no dictionary restores (a lone lower-case letter)
// has no say.
TEST(LearnTest, WordsFromIdentifiersInTheSpellingThatRestoresMost) {
  WordLearner learner;
  learner.AddSource(
      "uses SysUtils; { Comment words } var count: integer; s := 'String';\n"
      "count := count + ItemCount; x_count := 1; Count_i := 2; Count_j := 3; Count_k := 4;\n"
      "Count_l := 5; asm mov eax, ebx end; &begin := sysutils.x2y + SysUtils.y;\n");
  kase::WordLists lists;
  ASSERT_TRUE(learner.BuildDictionary(nullptr, lists));
  const std::vector<std::string> words = Words(lists);
  auto has = [&](const char* w) { return std::find(words.begin(), words.end(), w) != words.end(); };
  EXPECT_TRUE(has("SysUtils"));  // 2 against 1 spelt sysutils
  // Four runs each way, but Count_i and the like come out Count_I whatever the dictionary says:
  // only the three plain count can be restored.
  EXPECT_TRUE(has("count"));
  EXPECT_TRUE(has("ItemCount"));
  EXPECT_TRUE(has("Item"));   // a part only
  EXPECT_TRUE(has("begin"));  // &begin is an identifier
  EXPECT_TRUE(has("integer"));
  EXPECT_FALSE(has("Comment"));  // comments, strings and assembler are no identifiers
  EXPECT_FALSE(has("String"));
  EXPECT_FALSE(has("eax"));
  EXPECT_FALSE(has("x"));
}

// What kase makes of each identifier of `line` (lower case, one per word) with `lists`.
std::string Recased(std::string line, const kase::WordLists& lists) {
  kase::MatchScratch scratch;
  std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(line.data()), line.size());
  for (std::size_t start = 0; start < line.size();) {
    const std::size_t end = std::min(line.find(' ', start), line.size());
    kase::MatchIdentifier(bytes, static_cast<int>(start), static_cast<int>(end) - 1, lists,
                          scratch);
    start = end + 1;
  }
  return line;
}

// Floats, in two files, would take the first six letters of the identifiers new code writes
// from Float and Size, Step or Sum (each of those seen in one file only): those weigh more, so
// Floats is left out and they come out right.
TEST(LearnTest, AWordThatSpoilsMoreIdentifiersThanItRestoresIsLeftOut) {
  WordLearner learner;
  for (const char* file : {"Floats := SizeOf(StepBy) + SumUp;", "Floats := SizeOf(StepBy) + SumUp;",
                           "FloatSize := 1; FloatSize := 2; FloatSize := 3;",
                           "FloatStep := 1; FloatStep := 2; FloatStep := 3;",
                           "FloatSum := 1; FloatSum := 2; FloatSum := 3;"})
    learner.AddSource(file);
  kase::WordLists lists;
  ASSERT_TRUE(learner.BuildDictionary(nullptr, lists));
  const std::vector<std::string> words = Words(lists);
  auto has = [&](const char* w) { return std::find(words.begin(), words.end(), w) != words.end(); };
  EXPECT_FALSE(has("Floats"));
  EXPECT_TRUE(has("Float"));
  EXPECT_TRUE(has("Size"));
  EXPECT_EQ(Recased("floatsize floatstep floatsum floatsizeof", lists),
            "FloatSize FloatStep FloatSum FloatSizeOf");
}

// `count` identifiers put together from four of nine parts, 50 to a file: more trials than one
// block holds, so every thread gets work.
WordLearner ComposedIdentifiers(int count) {
  WordLearner learner;
  std::string text;
  const char* parts[] = {"Get", "Set", "File", "Name", "Size", "data", "Data", "Buffer", "Str"};
  for (int i = 0; i < count; ++i) {
    text += std::string(parts[i % 9]) + parts[(i / 9) % 9] + parts[(i / 81) % 9] +
            parts[(i / 729) % 9] + " ";
    if (i % 50 == 49) {
      learner.AddSource(text);
      text.clear();
    }
  }
  return learner;
}

// The words are tried out on several threads; how many never changes the result.
TEST(LearnTest, TheSameDictionaryOnAnyNumberOfThreads) {
  const WordLearner learner = ComposedIdentifiers(8000);
  kase::WordLists one;
  kase::WordLists three;
  ASSERT_TRUE(learner.BuildDictionary(nullptr, one, 1));
  ASSERT_TRUE(learner.BuildDictionary(nullptr, three, 3));
  EXPECT_GT(one.TotalWords(), 100);
  EXPECT_EQ(Words(one), Words(three));
}

// Memory running out anywhere, on the caller's thread or a worker's, is reported, never a crash:
// allocations spread over a whole build are made to fail in turn.
TEST(LearnTest, RunningOutOfMemoryOnAnyThreadIsReported) {
  const WordLearner learner = ComposedIdentifiers(2000);
  kase::WordLists reference;
  ASSERT_TRUE(learner.BuildDictionary(nullptr, reference, 2));
  // How many allocations a build makes: the first number that does not fail.
  long total = 1;
  for (;; total *= 2) {
    kase::WordLists lists;
    kase::FailAllocationNumber(total);
    learner.BuildDictionary(nullptr, lists, 2);
    const bool failed = kase::AllocationFailed();
    kase::FailAllocationNumber(0);
    if (!failed) break;
  }
  int failures = 0;
  for (long n = 1; n < total; n += total / 60 + 1) {
    kase::WordLists lists;
    kase::FailAllocationNumber(n);
    const bool built = learner.BuildDictionary(nullptr, lists, 2);
    const bool failed = kase::AllocationFailed();
    kase::FailAllocationNumber(0);
    if (failed) {
      EXPECT_FALSE(built) << "allocation " << n;
      ++failures;
    } else {
      ASSERT_TRUE(built);
      EXPECT_EQ(Words(lists), Words(reference));
    }
  }
  EXPECT_GT(failures, 30);
}

TEST(LearnTest, AtMost16380WordsPerLengthTheMostFrequentKept) {
  WordLearner learner;
  std::string text;
  // 16381 different four-letter identifiers once each (no reserved word starts with q), and
  // "qzzz" three times.
  int made = 0;
  for (char a = 'a'; a <= 'z' && made < 16381; ++a)
    for (char b = 'a'; b <= 'z' && made < 16381; ++b)
      for (char c = 'a'; c <= 'z' && made < 16381; ++c, ++made)
        text += std::string{' ', 'q', a, b, c};
  text += " qzzz qzzz qzzz";
  learner.AddSource(text);
  kase::WordLists lists;
  ASSERT_TRUE(learner.BuildDictionary(nullptr, lists));
  EXPECT_EQ(lists[4].count, kase::kListLimit);
  kase::WordItem* probe = kase::NewWordItem("qzzz");
  EXPECT_TRUE(kase::FindWord(lists[4], probe).found);
  kase::FreeWordItem(probe);
}

}  // namespace
}  // namespace recase
