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
  struct Candidate {
    uint16_t key_order;
    uint16_t begin;
    uint32_t word;
  };

 public:
  static constexpr uint32_t kNoWord = UINT32_MAX;

  // The tables one call works in: one per thread, reused by every call.
  struct Scratch {
    std::array<uint16_t, 26 * 26> key_slot{};
    std::array<uint32_t, 26 * 26> key_stamp{};
    uint32_t stamp = 0;
    std::vector<uint16_t> key_order;
    std::vector<bool> taken;
    std::vector<Candidate> candidates;
  };

  // Adds a word of lower-case ASCII letters (2 to 64); the same number for the same word.
  uint32_t Add(std::string_view lowered);
  uint32_t Find(std::string_view lowered) const;
  std::string_view word(uint32_t id) const { return words_[id]; }
  std::size_t size() const { return words_.size(); }

  // The words placed in `lowered_run` (lower-case letters), in the order they are placed. A
  // word takes part when its flags have every bit of `required` and none of `refused`, and it
  // is not `left_out`. Calls with their own scratch may run at the same time.
  void Match(std::string_view lowered_run, std::span<const uint8_t> flags, uint8_t required,
             uint8_t refused, uint32_t left_out, std::vector<PlacedWord>& placed,
             Scratch& scratch) const;

 private:
  // An open-addressed table of the words' hashes: most look-ups are for letters that are no
  // word, and those end at a slot without touching any word.
  struct Slot {
    uint64_t hash = 0;
    uint32_t word = kNoWord;
  };
  static uint64_t Hash(std::string_view lowered);
  void Grow();

  std::vector<std::string> words_;
  std::vector<Slot> slots_ = std::vector<Slot>(1024);
  std::size_t longest_ = 0;
  // The lengths of the words that begin with each letter pair, one bit per length: most places
  // in a run are passed over without a look-up.
  std::array<uint64_t, 26 * 26> lengths_by_pair_{};
};

}  // namespace recase
