// Checks the shipped dictionary file: every line a word that the case correction takes, in the
// order the dictionary saves itself, and the run-time library's best-known names spelt as usual.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "pascal/pascal_tokenizer.h"

namespace ide {

using pascal::IsReservedWord;
namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> ReadWordLines() {
  std::ifstream in(CASEWRIGHT_WORDS_FILE, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "last line without CR LF";
    if (end == std::string::npos) break;
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(WordsFileTest, EveryLineIsAMixedCaseWordInSavedOrder) {
  std::vector<std::string> lines = ReadWordLines();
  ASSERT_GT(lines.size(), 500u);
  EXPECT_LT(lines.size(), 5000u);
  std::set<std::string> seen;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& word = lines[i];
    EXPECT_TRUE(word.size() >= 2 && word.size() <= 64) << word;
    EXPECT_TRUE(std::all_of(word.begin(), word.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    })) << word;
    EXPECT_NE(Lower(word), word) << word;
    EXPECT_TRUE(std::any_of(word.begin(), word.end(), [](char c) { return c >= 'a'; })) << word;
    EXPECT_FALSE(IsReservedWord(word)) << word;
    EXPECT_TRUE(seen.insert(Lower(word)).second) << "twice: " << word;
    if (i > 0) {
      const std::string& before = lines[i - 1];
      bool ordered = before.size() > word.size() ||
                     (before.size() == word.size() && Lower(before) < Lower(word));
      EXPECT_TRUE(ordered) << before << " before " << word;
    }
  }
}

TEST(WordsFileTest, HoldsTheUsualSpellingOfWellKnownNames) {
  std::vector<std::string> lines = ReadWordLines();
  std::set<std::string> words(lines.begin(), lines.end());
  for (const char* expected :
       {"WriteLn", "ReadLn",   "GetMem", "FreeMem", "Integer",   "LongInt", "Boolean", "True",
        "False",   "Assign",   "Reset",  "Rewrite", "BlockRead", "Inc",     "Dec",     "SizeOf",
        "Ord",     "Chr",      "High",   "Low",     "Length",    "Copy",    "Pos",     "Delete",
        "Insert",  "IntToStr", "ClrScr", "TObject", "FillChar",  "IOResult"}) {
    EXPECT_EQ(words.count(expected), 1u) << expected;
  }
}

}  // namespace
}  // namespace ide
