#pragma once
// A dictionary learnt from code: the words of the identifiers of a set of sources, each in the
// spelling the code uses most.
//
// Every identifier is cut into its letter runs (what kase matches one at a time). A run of 2 to
// 64 letters is a candidate word as a whole; so is each of its capitalised parts when it has
// several (GetFileName: Get, File, Name; HTMLWriter: HTML, Writer), which lets identifiers the
// sources never spell whole be put together from their parts. A word takes the spelling it has
// most often as a whole run; a word never seen whole takes its most frequent spelling as a part.
// Per length at most 16380 words are kept, the most frequent first.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kase/dictionary/word_lists.h"
#include "pascal/pascal_tokenizer.h"

namespace recase {

class WordLearner {
 public:
  explicit WordLearner(pascal::ReservedWords reserved = pascal::ReservedWords::kObjectPascal)
      : reserved_(reserved) {}

  // Takes the identifiers of one source text.
  void AddSource(std::string_view text);
  // Adds the counts of another learner (one per thread, merged at the end).
  void Merge(const WordLearner& other);

  // Fills `out` (emptied first) with the learnt words; the words of `base`, when given, are all
  // kept in their own spelling and count against the limit first. False when memory ran out.
  bool BuildDictionary(const kase::WordLists* base, kase::WordLists& out) const;

  std::size_t distinct_words() const { return words_.size(); }

 private:
  struct Spellings {
    // Spelling and count; few per word, so a short list.
    std::vector<std::pair<std::string, uint32_t>> whole;
    std::vector<std::pair<std::string, uint32_t>> parts;
  };
  void AddIdentifier(std::string_view identifier);
  void Count(std::string_view spelling, bool whole, uint32_t times = 1);

  pascal::ReservedWords reserved_;
  std::unordered_map<std::string, Spellings> words_;  // by the lowered word
};

// The capitalised parts of a letter run: cut in front of an upper-case letter that follows a
// lower-case one, and in front of the last capital of a run of capitals that a lower-case letter
// follows (HTMLWriter: HTML, Writer).
std::vector<std::string_view> CapitalisedParts(std::string_view run);

}  // namespace recase
