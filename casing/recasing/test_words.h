#pragma once
// Test help: fills a dictionary the way the word popup does, one word at a time.

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "casing/dictionary/word_lists.h"

namespace kase {

inline void AddTestWords(WordLists& lists, const std::vector<std::string_view>& words) {
  for (std::string_view word : words) {
    ASSERT_TRUE(IsWord(word)) << word;
    WordItem* item = NewWordItem(word);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(lists.Insert(item), AddResult::kAdded);
  }
}

}  // namespace kase
