#pragma once
// For tests: a dictionary holding the given words, loaded as a word file is.

#include <gtest/gtest.h>

#include <initializer_list>

#include "casing/dictionary/word_lists.h"

namespace kase::testing {

struct WordListsFrom {
  explicit WordListsFrom(std::initializer_list<const char*> words) {
    kase::WordBatch batch;
    for (const char* word : words)
      batch.Add(word);
    EXPECT_EQ(lists.AddWordsInBulk(batch), kase::AddResult::kAdded);
  }
  kase::WordLists lists;
};

}  // namespace kase::testing
