#pragma once
// A dictionary learnt from code: the words of the identifiers of a set of sources, each in the
// spelling that restores the most identifiers.
//
// kase re-cases each letter run of an identifier on its own, so every run of 2 to 64 letters is
// a candidate word, and so is each capitalised part of a run and each pair of neighbouring parts
// (GetFileName: Get, File, Name, GetFile, FileName; HTMLWriter: HTML, Writer), which lets
// identifiers the sources never spell whole be put together from their parts. The candidates are
// then tried as a dictionary, with kase's own matching, on every identifier of the sources: an
// identifier found in several files stands for itself, one found in a single file also for the
// identifiers new code will bring, tried without the words found in that file only. Spellings
// are settled by votes of the identifiers that would come out right (an identifier with a single
// word wrong asks for that word's spelling), a word whose identifiers come out better without it
// is dropped, and where a length has more than 16380 words those that restore the most are kept.
// Identifiers no dictionary can restore (a lower-case letter standing alone, as in i or x1, is
// always upper-cased) have no say.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "casing/dictionary/word_lists.h"
#include "pascal/pascal_tokenizer.h"

namespace recase {

class WordLearner {
 public:
  // Comments are read as the compiler reads them in `mode`, following each source's {$mode}.
  explicit WordLearner(pascal::CompilerMode mode = pascal::CompilerMode::kFpc,
                       pascal::ReservedWords reserved = pascal::ReservedWords::kObjectPascal)
      : mode_(mode), reserved_(reserved) {}

  // Takes the identifiers of one source text.
  void AddSource(std::string_view text);
  // Adds the counts of another learner (one per thread, merged at the end); the second form
  // empties the other one, which frees its memory.
  void Merge(const WordLearner& other);
  void Merge(WordLearner&& other);

  // Fills `out` (emptied first) with the learnt words; the words of `base`, when given, are all
  // kept in their own spelling and count against the limit first. The words are tried out on
  // `jobs` threads; the result is the same for any number. False when memory ran out.
  bool BuildDictionary(const kase::WordLists* base, kase::WordLists& out, unsigned jobs = 1) const&;
  // The same, freeing what the build no longer needs of this learner as it goes (its look-up
  // table first, its identifiers once counted): millions of identifiers take a large share of
  // the memory. The learner is left empty.
  bool BuildDictionary(const kase::WordLists* base, kase::WordLists& out, unsigned jobs = 1) &&;

  std::size_t distinct_identifiers() const { return identifiers_.size(); }

 private:
  pascal::CompilerMode mode_;
  pascal::ReservedWords reserved_;
  // The identifiers met, each spelling once: their letters one after another in letters_,
  // found through an open-addressed table (millions of them, none an allocation of its own).
  struct Identifier {
    uint32_t start;  // in letters_ (more than 4 GB of them is more than memory holds)
    uint32_t length;
    uint32_t count;        // of the spelling
    uint32_t files;        // of the files it occurs in
    uint32_t last_source;  // the number of the last source it was met in
  };
  Identifier& Entry(std::string_view spelling);  // added when new
  // `release`, when given, is this learner's own identifiers, freed once counted.
  bool Build(const kase::WordLists* base, kase::WordLists& out, unsigned jobs,
             std::vector<Identifier>* release) const;
  std::string_view Text(const Identifier& identifier) const {
    return std::string_view(letters_).substr(identifier.start, identifier.length);
  }
  std::string letters_;
  std::vector<Identifier> identifiers_;
  std::vector<uint32_t> slots_;  // 1 + the number of an identifier; 0 for none
  uint32_t sources_ = 0;         // added so far, numbered from 1
};

// Brings into `learnt`, a dictionary learnt with `read` as its base, what another writer changed
// in that base's file since it was read: the file now holds `now`. A word of `now` goes in in its
// spelling there (a word added, or spelt anew), a word of `read` that `now` lacks goes out (it was
// removed). False when a list is full or memory ran out; `learnt` is then incomplete.
bool ApplyChangesMadeMeanwhile(const kase::WordLists& read, const kase::WordLists& now,
                               kase::WordLists& learnt);

// The capitalised parts of a letter run: cut in front of an upper-case letter that follows a
// lower-case one, and in front of the last capital of a run of capitals that a lower-case letter
// follows (HTMLWriter: HTML, Writer).
std::vector<std::string_view> CapitalisedParts(std::string_view run);
// The same, into `parts` (emptied first), reused run after run.
void CapitalisedParts(std::string_view run, std::vector<std::string_view>& parts);

}  // namespace recase
