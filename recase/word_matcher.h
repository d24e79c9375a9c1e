#pragma once
// kase's dictionary matching over a plain set of lower-case words, for trying out dictionaries
// quickly: it tells which words the matching places in a letter run, not the re-cased text, and
// words can be switched off without rebuilding anything. The order of trials is the engine's:
// longer words first, then keys in the order their letter pairs first occur in the window, then
// the words of a key in the order of their lowered letters, then positions left to right; the
// first candidate wins every overlap. Only the last 255 letters of a run are examined.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace recase {

struct PlacedWord {
  uint32_t word;
  uint16_t begin;  // in the run
  uint16_t length;
};

class WordMatcher {
 public:
  static constexpr uint32_t kNoWord = UINT32_MAX;

  // A place in a run where a word is found, with the slot of its first letter pair's key.
  struct Candidate {
    uint16_t key_order;
    uint16_t begin;  // in the window
    uint16_t length;
    uint32_t word;
  };

  // The tables one call works in: one per thread, reused by every call.
  struct Scratch {
    std::array<uint16_t, 26 * 26> key_slot{};
    std::array<uint32_t, 26 * 26> key_stamp{};
    uint32_t stamp = 0;
    std::vector<uint16_t> key_order;
    std::vector<uint64_t> prefix;  // hashes of the window's prefixes
    std::vector<uint16_t> reach;   // of each place, found when first needed
    std::vector<uint8_t> taken;    // bytes: read and written far more often than sized
    std::vector<Candidate> candidates;
    // Parts of the window that may be words, looked up together so that their cache misses
    // overlap.
    struct Probe {
      uint64_t hash;
      uint16_t begin;
      uint16_t length;
    };
    std::vector<Probe> probes;
  };

  WordMatcher();

  // The words of `all` whose flags have every bit of `required`, in tables sized for them, for
  // matching only: when few of many words take part, their look-ups touch far less memory.
  // Matching and Find give the words `all`'s numbers; `all` is a whole set, not a subset. A
  // subset takes no more words, and `word` and `size` are not for it.
  static WordMatcher Subset(const WordMatcher& all, std::span<const uint8_t> flags,
                            uint8_t required);

  // Adds a word of lower-case ASCII letters (2 to 64); the same number for the same word.
  uint32_t Add(std::string_view lowered);
  uint32_t Find(std::string_view lowered) const;
  // Starts fetching the memory a look-up of `lowered` reads first, to be looked up soon.
  void Prefetch(std::string_view lowered) const {
    __builtin_prefetch(&slots_[Hash(lowered) & (slots_.size() - 1)]);
  }
  std::string_view word(uint32_t id) const { return Letters(id); }
  std::size_t size() const { return starts_.size() - 1; }
  // Room for `words` words in all, so that adding them does not grow the table step by step.
  void Reserve(std::size_t words);
  // Frees what the words' letters were grown for beyond them, once no more are added.
  void ShrinkToFit() {
    letters_.shrink_to_fit();
    starts_.shrink_to_fit();
  }
  // While millions of words are added and none is matched, the filters that let matching pass
  // over most places need not be kept up to date: until BuildFilters, they let every place
  // through, so matching stays right, only slower.
  void DeferFilters();
  void BuildFilters();
  // Frees the tables that find words, keeping the words: once every look-up goes to a subset,
  // they are the largest part of a large set. Nothing is found, and no word added, after.
  void ReleaseLookups();

  // The words placed in `lowered_run` (lower-case letters), in the order they are placed. A
  // word takes part when its flags have every bit of `required` and none of `refused`, and it
  // is not `left_out`. Calls with their own scratch may run at the same time.
  // Returns whether a word taking part that was found where it was looked for has a bit of
  // `watched`: when none has, refusing those words too places the same.
  bool Match(std::string_view lowered_run, std::span<const uint8_t> flags, uint8_t required,
             uint8_t refused, uint32_t left_out, std::vector<PlacedWord>& placed, Scratch& scratch,
             uint8_t watched = 0) const;

  // Every place of `lowered_run` where a word taking part is found (whether or not another
  // word covers it), in the order Match tries them; Place then places them as Match would with
  // `left_out` left out. Together they are Match, for trying one run with word after word left
  // out without looking the words up again.
  void FindAll(std::string_view lowered_run, std::span<const uint8_t> flags, uint8_t required,
               uint8_t refused, std::vector<Candidate>& found, Scratch& scratch) const;
  // Words whose flags have a bit of `refused` are left out too; `taken` tells the letters the
  // placed words cover.
  static void Place(std::size_t run_size, std::span<const Candidate> found, uint32_t left_out,
                    std::span<const uint8_t> flags, uint8_t refused,
                    std::vector<PlacedWord>& placed, std::vector<bool>& taken);

 private:
  // An open-addressed table of the words' hashes: most look-ups are for letters that are no
  // word, and those end at a slot without touching any word.
  struct Slot {
    uint32_t tag = 0;  // the high half of the word's hash
    uint32_t word = kNoWord;
  };
  // A polynomial hash, so that the hash of any part of a run comes from those of its prefixes,
  // then mixed so the low bits spread.
  static constexpr uint64_t kBase = 0x100000001b3ull;
  static uint64_t Mixed(uint64_t hash);
  static uint64_t Hash(std::string_view lowered);
  // Internal numbers: a subset's own, turned into `all`'s by Outer.
  uint32_t Find(std::string_view lowered, uint64_t hash) const;
  // The word of the first slot with the hash's tag, to be fetched ahead; it may be another word.
  uint32_t FirstTagged(uint64_t hash) const;
  uint32_t Insert(std::string_view lowered, uint64_t hash);
  void Rehash(std::size_t slots);
  std::string_view Letters(uint32_t id) const {
    return std::string_view(letters_).substr(starts_[id], starts_[id + 1] - starts_[id]);
  }
  uint32_t Outer(uint32_t id) const { return outer_.empty() ? id : outer_[id]; }
  // The hashes of the window's prefixes, and the key order of its pairs, into `scratch`.
  void Prepare(std::string_view window, Scratch& scratch) const;
  uint64_t PartHash(const Scratch& scratch, std::size_t begin, std::size_t length) const {
    return Mixed(scratch.prefix[begin + length] - scratch.prefix[begin] * powers_[length]);
  }
  bool Sorted(const Candidate& a, const Candidate& b) const;

  std::string letters_;                 // the words one after another
  std::vector<uint32_t> starts_ = {0};  // more than 4 GB of words is more than memory holds
  std::vector<uint32_t> outer_;         // of a subset: each word's number in the whole set
  bool in_letter_order_ = false;        // numbered in the order of the words' letters
  std::array<uint64_t, 256> powers_;    // of kBase
  std::vector<Slot> slots_ = std::vector<Slot>(1024);
  std::size_t longest_ = 0;
  // The lengths of the words that begin with each letter pair, one bit per length: most places
  // in a run are passed over without a look-up.
  std::array<uint64_t, 26 * 26> lengths_by_pair_{};
  // Bits set by the hashes of every beginning of a word (3 letters or more) and of every word:
  // a place in a run is left as soon as its letters begin no word, and most of the letters that
  // are no word are passed over without a look into the (large) table of slots. They grow with
  // the table.
  std::vector<uint64_t> beginnings_;
  std::vector<uint64_t> whole_words_;
  int filter_shift_ = 64;
  bool filters_deferred_ = false;
  static bool Bit(const std::vector<uint64_t>& bits, uint64_t index) {
    return (bits[index >> 6] >> (index & 63) & 1) != 0;
  }
  uint64_t BeginningBit(uint64_t hash) const { return hash >> filter_shift_; }
  uint64_t WordBit(uint64_t hash) const {
    return (hash * 0x9e3779b97f4a7c15ull) >> (filter_shift_ + 1);
  }
  void SetBits(std::string_view lowered);
  // How far the letters from `begin` could be a word: the longest length that begins one.
  std::size_t Reach(std::string_view window, std::size_t begin, const Scratch& scratch) const;
};

}  // namespace recase
