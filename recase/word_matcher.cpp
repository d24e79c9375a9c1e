/*
 * Finds dictionary words inside a run of lowercase letters. Words are kept as one string of
 * letters with their offsets and looked up through an open-addressed table of hash tags. Before
 * the table is read, a mask of word lengths for each first pair of letters and two bit filters,
 * one for word beginnings and one for whole words, turn most non-words away. Prepare fills a
 * Scratch with a run's prefix hashes and pair order. Match then places words greedily, longest
 * first, while FindAll lists every match in order and Place lays them out the same greedy way.
 * Subset builds a matcher of only the flagged words, whose numbers map back to the full one's.
 */
#include "recase/word_matcher.h"

#include <algorithm>
#include <bit>
#include <new>

namespace recase {

namespace {

// Only the last 255 letters of a longer run are searched, and positions and lengths are stored as
// uint16_t. A run of 300 letters gives offset 45, so window position 0 is run position 45.
constexpr std::size_t kWindow = 255;

// Letters 'a' to 'z' give 0 to 675: "ab" gives 1, "ba" gives 26, "zz" gives 675.
int PairKey(char first, char second) {
  return 26 * (first - 'a') + (second - 'a');
}

}  // namespace

WordMatcher::WordMatcher() {
  BuildFilters();
  // powers_[i] is kBase to the i-th power, wrapping modulo 2^64 as the hashes do.
  powers_[0] = 1;
  for (std::size_t i = 1; i < powers_.size(); ++i)
    powers_[i] = powers_[i - 1] * kBase;
}

WordMatcher WordMatcher::Subset(const WordMatcher& all, std::span<const uint8_t> flags,
                                uint8_t required) {
  WordMatcher subset;
  // `flags` is indexed by the numbers in `all`, and outer_ keeps those numbers for the words
  // carrying every `required` flag.
  for (uint32_t id = 0; id < all.size(); ++id)
    if ((flags[id] & required) == required) subset.outer_.push_back(id);
  // Numbered in the order of their letters, so that candidates are sorted without a look at
  // them.
  std::sort(subset.outer_.begin(), subset.outer_.end(),
            [&](uint32_t a, uint32_t b) { return all.Letters(a) < all.Letters(b); });
  // Sized up front, so that the table is not rehashed while the words go in.
  subset.Reserve(subset.outer_.size());
  for (const uint32_t id : subset.outer_) {
    const std::string_view lowered = all.Letters(id);
    subset.Insert(lowered, Hash(lowered));
  }
  // Inner number i is now the i-th word in letter order, so Sorted may compare numbers instead of
  // letters.
  subset.in_letter_order_ = true;
  return subset;
}

// Hash and SetBits both end with this mix, so a prefix hashed in SetBits agrees with what Hash
// gives for the same letters.
uint64_t WordMatcher::Mixed(uint64_t hash) {
  hash ^= hash >> 29;
  hash *= 0xbf58476d1ce4e5b9ull;
  return hash ^ (hash >> 32);
}

uint64_t WordMatcher::Hash(std::string_view lowered) {
  uint64_t hash = 0;
  for (char c : lowered)
    hash = hash * kBase + static_cast<unsigned char>(c);
  return Mixed(hash);
}

// Letters already present give back their existing number, so adding a word twice keeps one entry.
uint32_t WordMatcher::Add(std::string_view lowered) {
  const uint64_t hash = Hash(lowered);
  if (const uint32_t found = Find(lowered, hash); found != kNoWord) return found;
  return Insert(lowered, hash);
}

// Takes letters known to be absent. The table doubles before it would pass 70 %: with 1024 slots,
// the 717th word gives 717 * 10 = 7170 > 7168, so the table grows to 2048 slots.
uint32_t WordMatcher::Insert(std::string_view lowered, uint64_t hash) {
  // Up to 70 % full: most look-ups for letters that are no word end at the filters.
  if ((size() + 1) * 10 > slots_.size() * 7) Rehash(slots_.size() * 2);
  const auto id = static_cast<uint32_t>(size());
  // Offsets into letters_ are stored as uint32_t, so a larger total is refused as an allocation
  // failure.
  if (letters_.size() + lowered.size() > UINT32_MAX) throw std::bad_alloc();
  letters_.append(lowered);
  starts_.push_back(static_cast<uint32_t>(letters_.size()));
  std::size_t at = hash & (slots_.size() - 1);
  while (slots_[at].word != kNoWord)
    at = (at + 1) & (slots_.size() - 1);
  // The slot keeps the hash's high 32 bits as a tag, so most mismatches are turned away without
  // reading letters.
  slots_[at] = {static_cast<uint32_t>(hash >> 32), id};
  longest_ = std::max(longest_, lowered.size());
  // Bit length - 1 records this word's length under its first pair: "cat" sets bit 2 of the mask
  // for "ca". This reads two letters and shifts within 64 bits, so words here are 2 to 64 letters
  // long.
  lengths_by_pair_[PairKey(lowered[0], lowered[1])] |= uint64_t{1} << (lowered.size() - 1);
  // While filters are deferred, the bits wait for BuildFilters, which sets them for every word.
  if (!filters_deferred_) SetBits(lowered);
  return id;
}

void WordMatcher::Reserve(std::size_t words) {
  std::size_t slots = slots_.size();
  // With 1024 slots, 1000 words need 2048: 10010 > 7168, but 10010 <= 14336.
  while ((words + 1) * 10 > slots * 7)
    slots *= 2;
  if (slots != slots_.size()) Rehash(slots);
}

void WordMatcher::DeferFilters() {
  filters_deferred_ = true;
  // One word of set bits, every hash led to it.
  filter_shift_ = 58;
  // Since every filter test lands on this all-set word, each one passes. Look-ups stay correct,
  // only unfiltered, until BuildFilters runs.
  beginnings_.assign(1, ~uint64_t{0});
  whole_words_.assign(1, ~uint64_t{0});
}

void WordMatcher::BuildFilters() {
  filters_deferred_ = false;
  // 8 bits of beginnings and 4 of words for each slot: 11 to 23 and 6 to 11 for each word.
  const std::size_t bits = slots_.size() * 8;
  // filter_shift_ is 64 minus the base-2 log of the bit count: 1024 slots give 8192 bits and a
  // shift of 51.
  filter_shift_ = 64 - std::countr_zero(bits);
  beginnings_.assign(bits / 64, 0);
  whole_words_.assign(bits / 128, 0);
  // The filters are sized from the slot count, so all are cleared and every word's bits set again.
  for (uint32_t id = 0; id < size(); ++id)
    SetBits(Letters(id));
}

// Sets a beginnings bit for each prefix of three letters or more, and a whole-words bit for the
// word. No word's prefix is ever left unset, so a clear bit proves that no word begins with, or
// is, those letters.
void WordMatcher::SetBits(std::string_view lowered) {
  uint64_t hash = 0;
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    hash = hash * kBase + static_cast<unsigned char>(lowered[i]);
    if (i < 2) continue;
    const uint64_t bit = BeginningBit(Mixed(hash));
    beginnings_[bit >> 6] |= uint64_t{1} << (bit & 63);
  }
  const uint64_t bit = WordBit(Mixed(hash));
  whole_words_[bit >> 6] |= uint64_t{1} << (bit & 63);
}

// Gives 0 when no word starts with the pair. Otherwise it grows from 2 while the prefix one letter
// longer has its beginnings bit, up to the longest word or the window's end. With the words "ab"
// and "abcde" and the window "abcx", "abc" passes and "abcx" does not, so the result is 3.
std::size_t WordMatcher::Reach(std::string_view window, std::size_t begin,
                               const Scratch& scratch) const {
  if (lengths_by_pair_[PairKey(window[begin], window[begin + 1])] == 0) return 0;
  std::size_t length = 2;
  const std::size_t most = std::min(longest_, window.size() - begin);
  while (length < most && Bit(beginnings_, BeginningBit(PartHash(scratch, begin, length + 1))))
    ++length;
  return length;
}

// Swapping with empty vectors gives the memory back, which clear would not. The letters and their
// offsets stay.
void WordMatcher::ReleaseLookups() {
  std::vector<Slot>().swap(slots_);
  std::vector<uint64_t>().swap(beginnings_);
  std::vector<uint64_t>().swap(whole_words_);
}

void WordMatcher::Rehash(std::size_t slots) {
  // The slots keep only half of each hash: the words are hashed again.
  std::vector<Slot>(slots).swap(slots_);
  for (uint32_t id = 0; id < size(); ++id) {
    const uint64_t hash = Hash(Letters(id));
    std::size_t at = hash & (slots_.size() - 1);
    while (slots_[at].word != kNoWord)
      at = (at + 1) & (slots_.size() - 1);
    slots_[at] = {static_cast<uint32_t>(hash >> 32), id};
  }
  // The filters' size follows the slot count, so they are rebuilt as well.
  if (!filters_deferred_) BuildFilters();
}

// Answers with the word's number in the full matcher, not the inner one.
uint32_t WordMatcher::Find(std::string_view lowered) const {
  const uint32_t id = Find(lowered, Hash(lowered));
  return id == kNoWord ? kNoWord : Outer(id);
}

// Compares tags only. FindAll uses it just to prefetch, where a chance match of tags costs no more
// than a wasted fetch.
uint32_t WordMatcher::FirstTagged(uint64_t hash) const {
  for (std::size_t at = hash & (slots_.size() - 1); slots_[at].word != kNoWord;
       at = (at + 1) & (slots_.size() - 1))
    if (slots_[at].tag == static_cast<uint32_t>(hash >> 32)) return slots_[at].word;
  return kNoWord;
}

// Probes up to an empty slot. A tag match is confirmed by the letters, as two words may share a
// tag.
uint32_t WordMatcher::Find(std::string_view lowered, uint64_t hash) const {
  for (std::size_t at = hash & (slots_.size() - 1); slots_[at].word != kNoWord;
       at = (at + 1) & (slots_.size() - 1)) {
    if (slots_[at].tag == static_cast<uint32_t>(hash >> 32) && Letters(slots_[at].word) == lowered)
      return slots_[at].word;
  }
  return kNoWord;
}

void WordMatcher::Prepare(std::string_view window, Scratch& scratch) const {
  const std::size_t size = window.size();
  scratch.prefix.resize(size + 1);
  // prefix[i] is the raw hash of the first i letters, by Hash's recurrence before mixing.
  scratch.prefix[0] = 0;
  for (std::size_t i = 0; i < size; ++i)
    scratch.prefix[i + 1] = scratch.prefix[i] * kBase + static_cast<unsigned char>(window[i]);
  // The slot of each pair's key in order of first appearance.
  if (++scratch.stamp == 0) {
    // A stamp per call marks the pair keys already seen, so the 676-entry tables need no clearing.
    // Only when the counter wraps to 0 are they cleared, and counting restarts at 1.
    scratch.key_stamp.fill(0);
    scratch.stamp = 1;
  }
  // Both callers return before this for windows under two letters, so size - 1 does not wrap.
  scratch.key_order.resize(size - 1);
  uint16_t slots = 0;
  for (std::size_t p = 0; p + 1 < size; ++p) {
    const int key = PairKey(window[p], window[p + 1]);
    if (scratch.key_stamp[key] != scratch.stamp) {
      scratch.key_stamp[key] = scratch.stamp;
      scratch.key_slot[key] = slots++;
    }
    // Each position gets the rank of its pair's first appearance: "abab" gives 0, 1, 0.
    scratch.key_order[p] = scratch.key_slot[key];
  }
}

// Longest first, then by first appearance of the pair, then by letters (by number in a
// letter-ordered subset), then by position.
bool WordMatcher::Sorted(const Candidate& a, const Candidate& b) const {
  if (a.length != b.length) return a.length > b.length;
  if (a.key_order != b.key_order) return a.key_order < b.key_order;
  if (a.word != b.word)
    return in_letter_order_ ? a.word < b.word : Letters(a.word) < Letters(b.word);
  return a.begin < b.begin;
}

// Returns whether any usable match, placed or not, carries a `watched` flag.
bool WordMatcher::Match(std::string_view run, std::span<const uint8_t> flags, uint8_t required,
                        uint8_t refused, uint32_t left_out, std::vector<PlacedWord>& placed,
                        Scratch& scratch, uint8_t watched) const {
  placed.clear();
  bool seen = false;
  const std::size_t offset = run.size() > kWindow ? run.size() - kWindow : 0;
  const std::string_view window = run.substr(offset);
  const std::size_t size = window.size();
  if (size < 2) return false;
  Prepare(window, scratch);

  scratch.taken.assign(size, 0);
  constexpr uint16_t kUnknown = UINT16_MAX;
  // Reach is worked out at most once per position and reused for each shorter length.
  scratch.reach.assign(size, kUnknown);
  auto usable = [&](uint32_t outer) {
    return outer != left_out && (flags[outer] & required) == required &&
           (flags[outer] & refused) == 0;
  };
  std::size_t covered = 0;
  // Stops early once every letter of the window is covered.
  for (std::size_t length = std::min(longest_, size); length >= 2 && covered < size; --length) {
    scratch.candidates.clear();
    for (std::size_t p = 0; p + length <= size; ++p) {
      // A part that starts in a taken letter, or whose pair starts no word of this length, is
      // skipped before any hashing.
      if (scratch.taken[p] ||
          (lengths_by_pair_[PairKey(window[p], window[p + 1])] >> (length - 1) & 1) == 0)
        continue;
      if (scratch.reach[p] == kUnknown)
        scratch.reach[p] = static_cast<uint16_t>(Reach(window, p, scratch));
      if (length > scratch.reach[p]) continue;
      const uint64_t hash = PartHash(scratch, p, length);
      if (!Bit(whole_words_, WordBit(hash))) continue;
      const uint32_t id = Find(window.substr(p, length), hash);
      if (id == kNoWord || !usable(Outer(id))) continue;
      seen |= (flags[Outer(id)] & watched) != 0;
      scratch.candidates.push_back(
          {scratch.key_order[p], static_cast<uint16_t>(p), static_cast<uint16_t>(length), id});
    }
    if (scratch.candidates.empty()) continue;
    std::sort(scratch.candidates.begin(), scratch.candidates.end(),
              [&](const Candidate& a, const Candidate& b) { return Sorted(a, b); });
    // Within one length, the earlier candidate in Sorted wins any overlap.
    for (const Candidate& c : scratch.candidates) {
      const auto first = scratch.taken.begin() + c.begin;
      if (std::find(first, first + static_cast<std::ptrdiff_t>(length), 1) !=
          first + static_cast<std::ptrdiff_t>(length))
        continue;
      std::fill(first, first + static_cast<std::ptrdiff_t>(length), 1);
      covered += length;
      // Positions in `placed` count from the start of the run, not of the window.
      placed.push_back(
          {Outer(c.word), static_cast<uint16_t>(offset + c.begin), static_cast<uint16_t>(length)});
    }
  }
  return seen;
}

// Lists every usable match, overlapping or not, in Sorted order. `left_out` is not applied here
// but by Place.
void WordMatcher::FindAll(std::string_view run, std::span<const uint8_t> flags, uint8_t required,
                          uint8_t refused, std::vector<Candidate>& found, Scratch& scratch) const {
  found.clear();
  const std::size_t offset = run.size() > kWindow ? run.size() - kWindow : 0;
  const std::string_view window = run.substr(offset);
  const std::size_t size = window.size();
  if (size < 2) return;
  Prepare(window, scratch);
  // Every look-up of a large table misses the cache, several times: the slots, the word's
  // start, its letters. Each step is taken for all the parts before the next, with the memory
  // the next one reads fetched ahead, so that the misses overlap.
  std::vector<Scratch::Probe>& probes = scratch.probes;
  probes.clear();
  for (std::size_t p = 0; p + 1 < size; ++p) {
    const uint64_t lengths = lengths_by_pair_[PairKey(window[p], window[p + 1])];
    const std::size_t reach = Reach(window, p, scratch);
    for (std::size_t length = 2; length <= reach; ++length) {
      if ((lengths >> (length - 1) & 1) == 0) continue;
      const uint64_t hash = PartHash(scratch, p, length);
      if (!Bit(whole_words_, WordBit(hash))) continue;
      __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
      probes.push_back({hash, static_cast<uint16_t>(p), static_cast<uint16_t>(length)});
    }
  }
  // After pass one has prefetched the slots, these passes fetch each word's offset and then its
  // letters, and the last pass does the real look-ups on warmed memory.
  for (const Scratch::Probe& probe : probes)
    if (const uint32_t id = FirstTagged(probe.hash); id != kNoWord)
      __builtin_prefetch(&starts_[id]);
  for (const Scratch::Probe& probe : probes)
    if (const uint32_t id = FirstTagged(probe.hash); id != kNoWord)
      __builtin_prefetch(letters_.data() + starts_[id]);
  for (const Scratch::Probe& probe : probes) {
    const uint32_t id = Find(window.substr(probe.begin, probe.length), probe.hash);
    if (id == kNoWord) continue;
    const uint32_t outer = Outer(id);
    if ((flags[outer] & required) == required && (flags[outer] & refused) == 0)
      found.push_back({scratch.key_order[probe.begin], probe.begin, probe.length, id});
  }
  // In a letter-ordered subset Sorted compares inner numbers, so the sort must come before they
  // become outer ones.
  std::sort(found.begin(), found.end(),
            [&](const Candidate& a, const Candidate& b) { return Sorted(a, b); });
  // Begin in the run, not the window, and the words' own numbers, from here on.
  for (Candidate& c : found) {
    c.begin = static_cast<uint16_t>(c.begin + offset);
    c.word = Outer(c.word);
  }
}

// Takes `found` in its given order and keeps each usable candidate that overlaps none placed
// before. Begins are run positions. `refused` is checked again here with this call's mask.
void WordMatcher::Place(std::size_t run_size, std::span<const Candidate> found, uint32_t left_out,
                        std::span<const uint8_t> flags, uint8_t refused,
                        std::vector<PlacedWord>& placed, std::vector<bool>& taken) {
  placed.clear();
  taken.assign(run_size, false);
  auto usable = [&](const Candidate& c) {
    return c.word != left_out && (flags[c.word] & refused) == 0;
  };
  if (run_size <= 64) {
    // Most runs: the letters taken are the bits of a number.
    uint64_t mask = 0;
    for (const Candidate& c : found) {
      // Begin 3 and length 4 give 0b1111 << 3 = 0x78. A length of 64 is written as all ones, since
      // shifting 1 by 64 is undefined.
      const uint64_t bits = (c.length == 64 ? ~uint64_t{0} : (uint64_t{1} << c.length) - 1)
                            << c.begin;
      if ((mask & bits) != 0 || !usable(c)) continue;
      mask |= bits;
      placed.push_back({c.word, c.begin, c.length});
    }
    // `taken` is filled from the placed words only once the mask has done the choosing.
    for (const PlacedWord& p : placed)
      std::fill_n(taken.begin() + p.begin, p.length, true);
    return;
  }
  // Runs over 64 letters mark taken letters in the vector itself.
  for (const Candidate& c : found) {
    if (!usable(c)) continue;
    const auto first = taken.begin() + c.begin;
    const auto last = first + c.length;
    if (std::find(first, last, true) != last) continue;
    std::fill(first, last, true);
    placed.push_back({c.word, c.begin, c.length});
  }
}

}  // namespace recase
