#include "recase/learn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// A line comment ends at a carriage return as at a line feed, and an identifier at the end of
// a source without one is counted all the same.
TEST(LearnTest, EveryLineEndEndsALineComment) {
  for (const char* line_end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(line_end));
    WordLearner learner;
    learner.AddSource(std::string("var HiddenWord: integer; // LineComment") + line_end +
                      "ShownWord := 1;" + line_end + "LastWord");
    kase::WordLists lists;
    ASSERT_TRUE(learner.BuildDictionary(nullptr, lists));
    const std::vector<std::string> words = Words(lists);
    auto has = [&](const char* w) {
      return std::find(words.begin(), words.end(), w) != words.end();
    };
    EXPECT_TRUE(has("HiddenWord"));
    EXPECT_TRUE(has("ShownWord"));
    EXPECT_TRUE(has("LastWord"));
    EXPECT_FALSE(has("LineComment"));
    EXPECT_FALSE(has("Line"));
  }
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

// A build that frees the learner as it goes learns what a build that keeps it learns.
TEST(LearnTest, BuildingFromATakenLearnerLearnsTheSameAndEmptiesIt) {
  const WordLearner learner = ComposedIdentifiers(8000);
  kase::WordLists kept;
  ASSERT_TRUE(learner.BuildDictionary(nullptr, kept, 2));
  WordLearner taken = learner;
  kase::WordLists freed;
  ASSERT_TRUE(std::move(taken).BuildDictionary(nullptr, freed, 2));
  EXPECT_GT(kept.TotalWords(), 100);
  EXPECT_EQ(Words(freed), Words(kept));
  EXPECT_EQ(taken.distinct_identifiers(), 0u);  // NOLINT(bugprone-use-after-move): emptied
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
    if (!built) {
      EXPECT_TRUE(failed) << "allocation " << n;
      ++failures;
      continue;
    }
    // Built although an allocation failed: a worker thread that could not be started leaves its
    // share to the others, and the dictionary is the same.
    EXPECT_EQ(Words(lists), Words(reference)) << "allocation " << n;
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

// A small random generator of its own, so the sources made from it are the same everywhere.
class Lcg {
 public:
  explicit Lcg(uint64_t seed) : state_(seed) {}
  uint32_t Below(uint32_t n) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>((state_ >> 33) % n);
  }

 private:
  uint64_t state_;
};

// Sources as code is written: identifiers put together from a few hundred words and acronyms,
// some common to many files and some met in one only, mostly in one spelling and now and then
// in lower case, upper case or with a part lowered; some with digits or underscores.
std::vector<std::string> GeneratedSources() {
  Lcg random(7);
  std::vector<std::string> parts;
  const char* consonants = "bcdfghklmnprstvz";
  const char* vowels = "aeiou";
  for (int i = 0; i < 300; ++i) {
    std::string part(1, static_cast<char>(consonants[random.Below(16)] - 'a' + 'A'));
    for (uint32_t n = 1 + random.Below(3); n > 0; --n) {
      part += vowels[random.Below(5)];
      part += consonants[random.Below(16)];
    }
    parts.push_back(part);
  }
  for (const char* acronym : {"HTML", "XML", "ID", "UTF", "RGB", "SQL"})
    parts.emplace_back(acronym);
  std::vector<std::string> identifiers;
  for (int i = 0; i < 3000; ++i) {
    std::string identifier;
    for (uint32_t n = 1 + random.Below(3); n > 0; --n)
      identifier += parts[random.Below(static_cast<uint32_t>(parts.size()))];
    if (random.Below(20) == 0) identifier += std::to_string(random.Below(10));
    if (random.Below(25) == 0) identifier = "F_" + identifier;
    identifiers.push_back(identifier);
  }
  std::vector<std::string> sources;
  for (int file = 0; file < 40; ++file) {
    std::string text = "unit U" + std::to_string(file) + ";\ninterface\nvar\n";
    for (int i = 0; i < 200; ++i) {
      // Squaring a uniform pick makes the first identifiers the common ones.
      const uint32_t u = random.Below(3000);
      std::string identifier = identifiers[u * u / 3000];
      switch (random.Below(30)) {
        case 0:
        case 1:
          for (char& c : identifier)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          break;
        case 2:
          for (char& c : identifier)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          break;
        case 3:
          identifier[0] =
              static_cast<char>(std::tolower(static_cast<unsigned char>(identifier[0])));
          break;
      }
      text += "  " + identifier + ": Integer;\n";
    }
    text += "implementation\nend.\n";
    sources.push_back(text);
  }
  return sources;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words)
    text += word + "\n";
  return text;
}

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The learnt dictionary changes only on purpose: what generated sources and a folder of real
// code teach, with a base dictionary given, is held in files beside the tests.
TEST(LearnTest, TheDictionaryLearntFromGeneratedSourcesIsPinned) {
  WordLearner learner;
  for (const std::string& source : GeneratedSources())
    learner.AddSource(source);
  kase::WordLists base;
  Fill(base, {"UnitTest", "ZZTOP", "Rgb"});
  kase::WordLists lists;
  ASSERT_TRUE(learner.BuildDictionary(&base, lists, 2));
  EXPECT_EQ(Joined(Words(lists)), FileText(std::string(LEARN_TEST_DATA) + "/generated.words"));
}

TEST(LearnTest, TheDictionaryLearntFromRealCodeIsPinned) {
  const std::filesystem::path folder = std::string(PASCAL_SOURCE_TREE) + "/rtl/inc";
  if (!std::filesystem::exists(folder))
    GTEST_SKIP() << folder << " is missing (package fpc-source-3.2.2)";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  WordLearner learner;
  for (const auto& file : files)
    learner.AddSource(FileText(file));
  kase::WordLists lists;
  ASSERT_TRUE(learner.BuildDictionary(nullptr, lists, 2));
  EXPECT_EQ(Joined(Words(lists)), FileText(std::string(LEARN_TEST_DATA) + "/rtl_inc.words"));
}

// recase hands the files to its threads as they come, each thread with a learner of its own:
// neither the order of the sources, nor how they are shared out, nor the number of threads
// trying out the words changes the dictionary.
TEST(LearnTest, TheSameDictionaryWhateverTheOrderOfTheSourcesAndTheThreads) {
  const std::vector<std::string> sources = GeneratedSources();
  WordLearner in_order;
  for (const std::string& source : sources)
    in_order.AddSource(source);
  std::vector<WordLearner> shared(3);
  for (std::size_t i = sources.size(); i-- > 0;)
    shared[i * 7 % 3].AddSource(sources[i]);
  shared[2].Merge(shared[0]);
  shared[2].Merge(shared[1]);
  kase::WordLists expected;
  ASSERT_TRUE(in_order.BuildDictionary(nullptr, expected, 1));
  kase::WordLists reordered;
  ASSERT_TRUE(shared[2].BuildDictionary(nullptr, reordered, 2));
  EXPECT_GT(expected.TotalWords(), 1000);
  EXPECT_EQ(Words(reordered), Words(expected));
}

// More words of one length than a list holds: which are kept depends on how much each helps,
// the part of learning most open to a change of order. Five-letter identifiers, each in one or
// two of 8 files and up to three times; with far more of them than a list holds, and capitals
// inside that give them parts, most words are left out after the first round and the rest are
// looked up in tables of their own. The kept list is pinned by its count and a digest.
TEST(LearnTest, TheWordsKeptWhereALengthOverflowsArePinned) {
  struct Case {
    uint64_t seed;
    int identifiers;
    bool capitals_inside;
    std::size_t words;
    uint64_t digest;
  };
  for (const Case& c : {Case{11, 20000, false, 22967, 16353234385405370900ull},
                        Case{13, 50000, true, 34008, 16052399609565271757ull}}) {
    Lcg random(c.seed);
    std::vector<std::string> files(8);
    for (int i = 0; i < c.identifiers; ++i) {
      std::string identifier = "q";
      for (int n = i, k = 0; k < 4; ++k, n /= 26)
        identifier += static_cast<char>('a' + n % 26);
      if (random.Below(3) == 0) identifier[1] = static_cast<char>(identifier[1] - 'a' + 'A');
      if (c.capitals_inside && random.Below(4) == 0)
        identifier[3] = static_cast<char>(identifier[3] - 'a' + 'A');
      for (uint32_t n = 1 + random.Below(3); n > 0; --n)
        files[random.Below(8)] += identifier + " ";
    }
    WordLearner learner;
    for (const std::string& file : files)
      learner.AddSource(file);
    kase::WordLists lists;
    ASSERT_TRUE(learner.BuildDictionary(nullptr, lists, 2)) << c.identifiers;
    EXPECT_EQ(lists[5].count, kase::kListLimit) << c.identifiers;
    uint64_t digest = 14695981039346656037ull;  // FNV-1a
    for (char ch : Joined(Words(lists))) {
      digest ^= static_cast<unsigned char>(ch);
      digest *= 1099511628211ull;
    }
    EXPECT_EQ(static_cast<std::size_t>(lists.TotalWords()), c.words) << c.identifiers;
    EXPECT_EQ(digest, c.digest) << c.identifiers;
  }
}

}  // namespace
}  // namespace recase
