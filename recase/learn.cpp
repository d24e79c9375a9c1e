#include "recase/learn.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <functional>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "casing/text.h"
#include "recase/word_matcher.h"

namespace recase {

namespace {

bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}

// Weights of the identifiers that try out a dictionary. One found in two files or more is
// likely to be met again as it is and weighs its count. One found in a single file stands for
// the identifiers new code brings, which only words from elsewhere can restore, and, more weakly,
// for itself. (Code split 4 to 1 by file: the identifiers of the smaller part that the larger
// never spells weigh about 1.3 times what the single-file ones of the larger part weigh there,
// and single-file identifiers come back about 0.4 times as often as the others, in either case
// counted without regard to case.)
constexpr double kNewCodeWeight = 1.3;
constexpr double kSingleFileWeight = 0.4;

// The most neighbouring capitalised parts of a run taken together as one candidate word.
constexpr std::size_t kLongestStretch = 2;
// Rounds of trying the dictionary on every identifier, and of spelling votes within each.
constexpr int kRounds = 3;
constexpr int kVotingRounds = 4;

// Flags of a word for the matcher.
constexpr uint8_t kSelected = 1;
constexpr uint8_t kSingleFile = 2;  // found in one file only

// A spelling of a word, in a list of the word's spellings.
struct Spelling {
  const char* text;  // in the learner's identifiers or the given dictionary, as long as the word
  uint32_t word;
  uint32_t next;  // kNoSpelling at the end
};
constexpr uint32_t kNoSpelling = UINT32_MAX;

// A word's state.
constexpr uint8_t kFixed = 1;    // from the given dictionary: always kept, in its spelling
constexpr uint8_t kRemoved = 2;  // does more harm than good
constexpr uint8_t kInFiles = 4;  // found in a file; with kInFiles2, in two or more
constexpr uint8_t kInFiles2 = 8;
constexpr uint8_t kWhole = 16;  // found as a whole run

constexpr uint8_t kSeenElsewhere = 0;  // found in two files or more
constexpr uint8_t kNewCode = 1;        // found in one file, standing for new code: words found in a
                                       // single file take no part
constexpr uint8_t kItself = 2;         // found in one file, standing for itself

// An identifier as a trial of the dictionary: the number of the identifier, and the kind of
// trial in the top two bits (millions of trials, 4 bytes each).
class Trial {
 public:
  static constexpr uint32_t kMostIdentifiers = 1u << 30;
  Trial(uint32_t identifier, uint8_t kind) : bits_(identifier | uint32_t{kind} << 30) {}
  uint32_t identifier() const { return bits_ & (kMostIdentifiers - 1); }  // into the builder's
  uint8_t kind() const { return static_cast<uint8_t>(bits_ >> 30); }

 private:
  uint32_t bits_;
};

// A word placed in a trial's identifier and the spelling the identifier has there.
struct Placement {
  uint32_t word;
  uint32_t spelling;
};

// Chooses the words and their spellings by trying the dictionary, with kase's own matching, on
// every identifier of the sources: a spelling is chosen by the identifiers that would come out
// right with it (the others of their words being right already), a word that makes more
// identifiers come out wrong than right is dropped, and where a length has more words than a
// list holds, those that help restore the most are kept.
//
// Millions of words and identifiers: each is a number into flat tables, never an object of its
// own, and the spellings are views of the learner's identifiers.
class DictionaryBuilder {
 public:
  explicit DictionaryBuilder(unsigned jobs) : jobs_(std::max(jobs, 1u)), workers_(jobs_) {
    // Nothing is matched until every word is in.
    matcher_.DeferFilters();
  }

  // Room for the identifiers and trials to come, at most: grown by doubling, the tables would
  // hold up to twice that, and three times while being copied. Most identifiers bring a word of
  // their own.
  void Reserve(std::size_t identifiers, std::size_t trials) {
    identifiers_.reserve(identifiers);
    trials_.reserve(trials);
    matcher_.Reserve(identifiers);
  }

  void AddIdentifier(std::string_view identifier, uint64_t count, uint64_t files) {
    bool restorable = true;
    bool has_run = false;
    ForEachRun(identifier, [&](std::string_view run) {
      if (run.size() == 1) {
        // Always comes out upper case, whatever the dictionary holds.
        restorable &= IsUpper(run[0]);
        return;
      }
      has_run = true;
      if (run.size() <= kase::kLongestWord) Count(run, true, count, files);
      // Each capitalised part, and each stretch of neighbouring parts short of the whole run,
      // so that identifiers the sources never spell can be put together from them.
      std::vector<std::string_view>& parts = parts_;
      CapitalisedParts(run, parts);
      if (parts.size() < 2) return;
      for (std::size_t k = 0; k < parts.size(); ++k) {
        std::size_t size = 0;
        for (std::size_t n = k; n < parts.size() && n < k + kLongestStretch; ++n) {
          size += parts[n].size();
          if (n - k + 1 == parts.size() || size < kase::kShortestWord || size > kase::kLongestWord)
            continue;
          Count(run.substr(parts[k].data() - run.data(), size), false, count, files);
        }
      }
    });
    if (!restorable || !has_run) return;
    if (identifiers_.size() >= Trial::kMostIdentifiers) throw std::bad_alloc();
    const auto id = static_cast<uint32_t>(identifiers_.size());
    if (count > UINT32_MAX || identifier.size() > UINT32_MAX) throw std::bad_alloc();
    identifiers_.push_back({identifier.data(), static_cast<uint32_t>(identifier.size()),
                            static_cast<uint32_t>(count)});
    if (files > 1) {
      trials_.push_back({id, kSeenElsewhere});
    } else {
      trials_.push_back({id, kNewCode});
      trials_.push_back({id, kItself});
    }
  }

  // Starts fetching the slots that counting the identifier's words looks at first: its runs,
  // their capitalised parts and pairs of neighbouring parts.
  void Prefetch(std::string_view identifier) {
    ForEachRun(identifier, [&](std::string_view run) {
      if (run.size() < 2 || run.size() > kase::kLongestWord) return;
      Lower(run, prefetched_);
      const std::string_view lowered = prefetched_;
      matcher_.Prefetch(lowered);
      CapitalisedParts(run, parts_);
      if (parts_.size() < 2) return;
      for (std::size_t k = 0; k < parts_.size(); ++k) {
        const std::size_t begin = parts_[k].data() - run.data();
        matcher_.Prefetch(lowered.substr(begin, parts_[k].size()));
        if (k + 2 < parts_.size() || (k + 1 < parts_.size() && k > 0))
          matcher_.Prefetch(lowered.substr(begin, parts_[k].size() + parts_[k + 1].size()));
      }
    });
  }

  // A word of the given dictionary: kept whatever happens, in its own spelling.
  void AddFixed(std::string_view spelling) {
    const uint32_t word = Intern(spelling);
    choice_[word] = SpellingOf(word, spelling);
    state_[word] |= kFixed;
  }

  void Settle() {
    flags_.assign(choice_.size(), kSelected);
    for (std::size_t w = 0; w < choice_.size(); ++w) {
      if ((state_[w] & kFixed) != 0) continue;
      if ((state_[w] & kInFiles2) == 0) flags_[w] |= kSingleFile;
      choice_[w] = MostVoted(static_cast<uint32_t>(w), counts_);
    }
    // Only the first choice needs them.
    counting_ = false;
    std::vector<uint64_t>().swap(counts_);
    // No word or identifier comes after counting: what the tables were grown for beyond that is
    // freed (up to half of them).
    matcher_.ShrinkToFit();
    matcher_.BuildFilters();
    first_spelling_.shrink_to_fit();
    choice_.shrink_to_fit();
    frequency_.shrink_to_fit();
    state_.shrink_to_fit();
    identifiers_.shrink_to_fit();
    trials_.shrink_to_fit();
    benefit_.assign(choice_.size(), 0);
    for (int round = 0; round < kRounds; ++round) {
      TryAll();
      Vote();
      Weigh();
      DropHarmful();
      KeepWhatFits();
    }
    TryAll();
    Vote();
  }

  void Emit(kase::WordBatch& batch) const {
    for (std::size_t w = 0; w < choice_.size(); ++w)
      if ((flags_[w] & kSelected) != 0) batch.Add(Text(choice_[w]));
  }

 private:
  template <typename Visit>
  static void ForEachRun(std::string_view identifier, Visit visit) {
    for (std::size_t i = 0; i < identifier.size();) {
      if (!kase::IsAsciiLetter(static_cast<uint8_t>(identifier[i]))) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < identifier.size() && kase::IsAsciiLetter(static_cast<uint8_t>(identifier[end])))
        ++end;
      visit(identifier.substr(i, end - i));
      i = end;
    }
  }

  // Counts `spelling` as a whole run or as a part or stretch of parts of one.
  void Count(std::string_view spelling, bool whole, uint64_t count, uint64_t files) {
    const uint32_t word = Intern(spelling);
    const uint32_t s = SpellingOf(word, spelling);
    // The spellings of whole runs choose, if there are any; else those of parts.
    if (whole && count > 0 && (state_[word] & kWhole) == 0) {
      for (uint32_t other = first_spelling_[word]; other != kNoSpelling;
           other = spellings_[other].next)
        counts_[other] = 0;
      state_[word] |= kWhole;
    }
    if (whole || (state_[word] & kWhole) == 0) counts_[s] += count;
    frequency_[word] += count;
    // Only whether a word is found in more than one file counts.
    const uint64_t in_files = ((state_[word] & kInFiles2) != 0  ? 2
                               : (state_[word] & kInFiles) != 0 ? 1
                                                                : 0) +
                              files;
    if (in_files >= 1) state_[word] |= kInFiles;
    if (in_files >= 2) state_[word] |= kInFiles2;
  }

  uint32_t Intern(std::string_view spelling) {
    lowered_.assign(spelling);
    for (char& c : lowered_)
      c = static_cast<char>(kase::LowerTable(static_cast<uint8_t>(c)));
    const uint32_t id = matcher_.Add(lowered_);
    if (id == choice_.size()) {
      first_spelling_.push_back(kNoSpelling);
      choice_.push_back(kNoSpelling);
      frequency_.push_back(0);
      state_.push_back(0);
    }
    return id;
  }

  std::string_view Text(uint32_t spelling) const {
    return {spellings_[spelling].text, matcher_.word(spellings_[spelling].word).size()};
  }

  // The number of a word's spelling, kNoSpelling when it has none such.
  uint32_t FindSpelling(uint32_t word, std::string_view text) const {
    for (uint32_t s = first_spelling_[word]; s != kNoSpelling; s = spellings_[s].next)
      if (Text(s) == text) return s;
    return kNoSpelling;
  }

  // The number of a word's spelling, added when new.
  uint32_t SpellingOf(uint32_t word, std::string_view text) {
    if (const uint32_t s = FindSpelling(word, text); s != kNoSpelling) return s;
    if (spellings_.size() >= kNewSpelling) throw std::bad_alloc();
    const auto s = static_cast<uint32_t>(spellings_.size());
    spellings_.push_back({text.data(), word, first_spelling_[word]});
    first_spelling_[word] = s;
    if (counting_) counts_.push_back(0);
    return s;
  }

  // The spelling with the most votes; ties go to the one first in byte order.
  template <typename Count>
  uint32_t MostVoted(uint32_t word, const std::vector<Count>& votes) const {
    uint32_t best = kNoSpelling;
    for (uint32_t s = first_spelling_[word]; s != kNoSpelling; s = spellings_[s].next) {
      if (best == kNoSpelling || votes[s] > votes[best] ||
          (votes[s] == votes[best] && Text(s) < Text(best)))
        best = s;
    }
    return best;
  }

  double Weight(const Trial& trial) const {
    const auto weight = static_cast<double>(identifiers_[trial.identifier()].count);
    switch (trial.kind()) {
      case kNewCode:
        return weight * kNewCodeWeight;
      case kItself:
        return weight * kSingleFileWeight;
      default:
        return weight;
    }
  }

  std::string_view Identifier(const Trial& trial) const {
    return {identifiers_[trial.identifier()].text, identifiers_[trial.identifier()].length};
  }

  bool Fixed(uint32_t word) const { return (state_[word] & kFixed) != 0; }

  struct FoundRun {
    std::string_view run;
    std::size_t first;  // into the worker's found
    std::size_t count;
  };
  // What one thread works in.
  struct Worker {
    WordMatcher::Scratch scratch;
    std::string lowered;
    std::vector<PlacedWord> placed;
    std::vector<bool> covered;
    std::vector<WordMatcher::Candidate> run_found;
    std::vector<WordMatcher::Candidate> found;
    // Of each found word: kFromSingleFile, and kSpeltRight once known to be in its chosen
    // spelling there (kSpellingKnown), so that placing again looks at nothing outside.
    std::vector<uint8_t> facts;
    std::vector<FoundRun> runs;
    std::vector<Placement> block_placements;  // of the block of trials being tried
    uint32_t found_for = kNothingFound;       // the identifier whose words are found
  };
  static constexpr uint8_t kFromSingleFile = 1;
  static constexpr uint8_t kSpellingKnown = 2;
  static constexpr uint8_t kSpeltRight = 4;
  static constexpr uint32_t kNothingFound = UINT32_MAX;

  // Places the dictionary's words in the trial's identifier and hands each placement to
  // `place`; true when every letter no word covers comes out right. Only the words placed are
  // looked for, longest first: cheaper than finding every word as FindInTrial does, even for the
  // two trials of an identifier found in one file.
  template <typename Place>
  bool Try(const Trial& trial, Worker& worker, Place place,
           bool* single_file_seen = nullptr) const {
    bool rest_right = true;
    ForEachRun(Identifier(trial), [&](std::string_view run) {
      if (run.size() == 1) return;
      Lower(run, worker.lowered);
      const bool seen = Matching().Match(
          worker.lowered, flags_, kSelected, trial.kind() == kNewCode ? kSingleFile : 0,
          WordMatcher::kNoWord, worker.placed, worker.scratch, kSingleFile);
      if (single_file_seen != nullptr) *single_file_seen |= seen;
      if (run.size() <= 64) {
        uint64_t covered = 0;
        for (const PlacedWord& p : worker.placed) {
          covered |= (p.length == 64 ? ~uint64_t{0} : (uint64_t{1} << p.length) - 1) << p.begin;
          place(p.word, run.substr(p.begin, p.length));
        }
        rest_right &= RestRight(run, covered);
        return;
      }
      worker.covered.assign(run.size(), false);
      for (const PlacedWord& p : worker.placed) {
        std::fill_n(worker.covered.begin() + p.begin, p.length, true);
        place(p.word, run.substr(p.begin, p.length));
      }
      rest_right &= RestRight(run, worker.covered);
    });
    return rest_right;
  }

  static void Lower(std::string_view run, std::string& lowered) {
    lowered.assign(run);
    for (char& c : lowered)
      c = static_cast<char>(kase::LowerTable(static_cast<uint8_t>(c)));
  }

  // Whether the letters of `run` no word covers come out right: those in front of the window
  // keep their (lower) case; the rest become capitals.
  static bool RestRight(std::string_view run, const std::vector<bool>& covered) {
    const std::size_t window = run.size() > 255 ? run.size() - 255 : 0;
    bool right = true;
    for (std::size_t i = 0; i < run.size(); ++i)
      if (!covered[i]) right &= i < window ? IsLower(run[i]) : IsUpper(run[i]);
    return right;
  }
  // The same for a run of up to 64 letters, those covered the bits of `covered`: all in the
  // window, so each must be a capital.
  static bool RestRight(std::string_view run, uint64_t covered) {
    for (std::size_t i = 0; i < run.size(); ++i)
      if ((covered >> i & 1) == 0 && !IsUpper(run[i])) return false;
    return true;
  }

  // Finds the words in each run of a trial's identifier, into the worker, to be placed again
  // with one or another left out. The two trials of an identifier found in one file share what
  // is found: words found in a single file are left out when placed, not when found.
  void FindInTrial(const Trial& trial, Worker& worker) const {
    if (worker.found_for == trial.identifier()) return;
    worker.found_for = trial.identifier();
    worker.runs.clear();
    worker.found.clear();
    ForEachRun(Identifier(trial), [&](std::string_view run) {
      if (run.size() == 1) return;
      Lower(run, worker.lowered);
      Matching().FindAll(worker.lowered, flags_, kSelected, 0, worker.run_found, worker.scratch);
      worker.runs.push_back({run, worker.found.size(), worker.run_found.size()});
      worker.found.insert(worker.found.end(), worker.run_found.begin(), worker.run_found.end());
    });
    worker.facts.resize(worker.found.size());
    for (std::size_t i = 0; i < worker.found.size(); ++i)
      worker.facts[i] = (flags_[worker.found[i].word] & kSingleFile) != 0 ? kFromSingleFile : 0;
  }

  // Places the words FindInTrial found, without `left_out`, and hands each placement to
  // `place`; true when every letter no word covers comes out right, as Try.
  template <typename Place>
  bool PlaceWithout(const Trial& trial, uint32_t left_out, Worker& worker, Place place) const {
    bool rest_right = true;
    for (const FoundRun& found : worker.runs) {
      const std::string_view run = found.run;
      WordMatcher::Place(run.size(), std::span(worker.found).subspan(found.first, found.count),
                         left_out, flags_, trial.kind() == kNewCode ? kSingleFile : 0,
                         worker.placed, worker.covered);
      for (const PlacedWord& p : worker.placed)
        place(p.word, run.substr(p.begin, p.length));
      rest_right &= RestRight(run, worker.covered);
    }
    return rest_right;
  }

  // Whether the trial whose words FindInTrial found comes out right without `left_out`: placed
  // as PlaceWithout places them, but from the worker's facts alone, and only until a word is
  // wrong. A trial is tried this way once for each of its words.
  bool RightWithout(const Trial& trial, uint32_t left_out, Worker& worker) const {
    const uint8_t refused = trial.kind() == kNewCode ? kFromSingleFile : 0;
    for (const FoundRun& found : worker.runs) {
      const std::string_view run = found.run;
      uint64_t mask = 0;  // the letters taken, for runs of up to 64
      const bool small = run.size() <= 64;
      if (!small) worker.covered.assign(run.size(), false);
      for (std::size_t i = found.first; i < found.first + found.count; ++i) {
        const WordMatcher::Candidate& c = worker.found[i];
        if (c.word == left_out || (worker.facts[i] & refused) != 0) continue;
        if (small) {
          const uint64_t bits = (c.length == 64 ? ~uint64_t{0} : (uint64_t{1} << c.length) - 1)
                                << c.begin;
          if ((mask & bits) != 0) continue;
          mask |= bits;
        } else {
          const auto first = worker.covered.begin() + c.begin;
          if (std::find(first, first + c.length, true) != first + c.length) continue;
          std::fill_n(first, c.length, true);
        }
        if ((worker.facts[i] & kSpellingKnown) == 0) {
          const bool right = Text(choice_[c.word]) == run.substr(c.begin, c.length);
          worker.facts[i] |= static_cast<uint8_t>(kSpellingKnown | (right ? kSpeltRight : 0));
        }
        if ((worker.facts[i] & kSpeltRight) == 0) return false;
      }
      if (small ? !RestRight(run, mask) : !RestRight(run, worker.covered)) return false;
    }
    return true;
  }

  // Runs `work(first, end, worker)` over blocks of [0, count) on up to `jobs_` threads. Running
  // out of memory on any thread stops them all and is thrown here, on the caller's thread; a
  // thread that cannot be started leaves its share to the others.
  template <typename Work>
  void InBlocks(std::size_t count, std::size_t block, Work work) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> out_of_memory{false};
    auto run = [&](Worker& worker) {
      try {
        for (std::size_t first; (first = next.fetch_add(block)) < count;)
          work(first, std::min(first + block, count), worker);
      } catch (const std::bad_alloc&) {
        out_of_memory = true;
        next = count;
      }
    };
    std::vector<std::thread> threads;
    try {
      for (unsigned j = 1; j < jobs_; ++j)
        threads.emplace_back([&, j] { run(workers_[j]); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    run(workers_[0]);
    for (std::thread& thread : threads)
      thread.join();
    if (out_of_memory) throw std::bad_alloc();
  }

  // Placements are numbered across all trials, and kept in the lists of the blocks of trials
  // they were found in: millions of them, never copied into one table, which would hold them
  // twice while it is filled.
  static constexpr std::size_t kBlock = 256;
  std::size_t FirstPlacement(std::size_t trial) const { return placement_of_[trial]; }
  std::size_t EndPlacement(std::size_t trial) const { return placement_of_[trial + 1]; }
  const Placement& Placed(std::size_t trial, std::size_t i) const {
    const std::size_t block = trial / kBlock;
    return placements_[block][i - placement_of_[block * kBlock]];
  }

  bool Right(std::size_t trial) const {
    if (rest_right_[trial] == 0) return false;
    for (std::size_t i = FirstPlacement(trial); i < EndPlacement(trial); ++i)
      if (choice_[Placed(trial, i).word] != Placed(trial, i).spelling) return false;
    return true;
  }

  // A spelling not yet numbered, found on a worker: the place of its letters in the identifier.
  static constexpr uint32_t kNewSpelling = 1u << 31;

  // The matcher of the words selected: once most words are left out, a subset of them, whose
  // look-ups touch a small part of the memory the whole set's do.
  const WordMatcher& Matching() const { return subset_ ? *subset_ : matcher_; }
  // Once a subset is chosen, every later round matches with one, and the whole set's look-up
  // tables are freed.
  void ChooseMatcher() {
    std::size_t selected = 0;
    for (const uint8_t flags : flags_)
      selected += (flags & kSelected) != 0;
    if (!subset_ && selected * 2 >= matcher_.size()) return;
    subset_.reset();
    subset_ = WordMatcher::Subset(matcher_, flags_, kSelected);
    matcher_.ReleaseLookups();
  }

  void TryAll() {
    // Words may have been selected again since the last round.
    ChooseMatcher();
    // The words are placed on every thread, each spelling looked up there; those new to their
    // word are then numbered in order.
    const std::size_t blocks = (trials_.size() + kBlock - 1) / kBlock;
    placement_of_.assign(trials_.size() + 1, 0);
    rest_right_.assign(trials_.size(), 0);
    // The last round's placements are not looked at while trying: freed first, as they are as
    // large as what is found.
    std::vector<std::vector<Placement>>().swap(placements_);
    placements_.resize(blocks);
    InBlocks(trials_.size(), kBlock, [&](std::size_t first, std::size_t end, Worker& worker) {
      // Gathered in the worker's list, kept in one of their exact size: a list grown for each
      // block would hold up to twice what it needs.
      std::vector<Placement>& list = worker.block_placements;
      list.clear();
      for (std::size_t t = first; t < end; ++t) {
        const std::size_t before = list.size();
        const std::string_view identifier = Identifier(trials_[t]);
        auto place = [&](uint32_t word, std::string_view written) {
          const uint32_t s = FindSpelling(word, written);
          list.push_back({word, s != kNoSpelling
                                    ? s
                                    : kNewSpelling | static_cast<uint32_t>(written.data() -
                                                                           identifier.data())});
        };
        if (trials_[t].kind() == kNewCode && t + 1 < end) {
          // The identifier's trial for itself comes next: tried first, and when no word found
          // in it is from a single file, the trial for new code places the same words.
          bool single_file_seen = false;
          const bool right = Try(trials_[t + 1], worker, place, &single_file_seen);
          const std::size_t itself = list.size() - before;
          if (!single_file_seen) {
            for (std::size_t i = 0; i < itself; ++i) {
              const Placement same = list[before + i];
              list.push_back(same);
            }
            rest_right_[t] = right;
          } else {
            rest_right_[t] = Try(trials_[t], worker, place);
            // In the order of the trials.
            std::rotate(list.begin() + static_cast<std::ptrdiff_t>(before),
                        list.begin() + static_cast<std::ptrdiff_t>(before + itself), list.end());
          }
          rest_right_[t + 1] = right;
          placement_of_[t + 1] = static_cast<uint32_t>(list.size() - before - itself);
          placement_of_[t + 2] = static_cast<uint32_t>(itself);
          ++t;
          continue;
        }
        rest_right_[t] = Try(trials_[t], worker, place);
        // The count of the trial's placements, for now.
        placement_of_[t + 1] = static_cast<uint32_t>(list.size() - before);
      }
      placements_[first / kBlock].assign(list.begin(), list.end());
    });
    // Spellings new to their word are numbered in the order of the trials, whatever the
    // threads; the counts become the trials' first placements.
    for (std::size_t b = 0; b < blocks; ++b) {
      std::size_t at = 0;
      for (std::size_t t = b * kBlock; t < std::min(trials_.size(), (b + 1) * kBlock); ++t) {
        const std::string_view identifier = Identifier(trials_[t]);
        if (uint64_t{placement_of_[t]} + placement_of_[t + 1] >= UINT32_MAX) throw std::bad_alloc();
        for (const std::size_t end = at + placement_of_[t + 1]; at < end; ++at) {
          Placement& p = placements_[b][at];
          if ((p.spelling & kNewSpelling) != 0) {
            const std::size_t offset = p.spelling & ~kNewSpelling;
            p.spelling =
                SpellingOf(p.word, identifier.substr(offset, matcher_.word(p.word).size()));
          }
        }
        placement_of_[t + 1] += placement_of_[t];
      }
    }
  }

  // Spellings chosen by the trials that would come out right: one all of whose words are right
  // backs their spellings, one with a single word wrong asks for that word's spelling.
  void Vote() {
    std::vector<double> votes(spellings_.size());
    for (int round = 0; round < kVotingRounds; ++round) {
      std::fill(votes.begin(), votes.end(), 0);
      for (std::size_t t = 0; t < trials_.size(); ++t) {
        if (rest_right_[t] == 0) continue;
        const Placement* wrong = nullptr;
        bool one_wrong = true;
        for (std::size_t i = FirstPlacement(t); i < EndPlacement(t); ++i) {
          const Placement& p = Placed(t, i);
          if (choice_[p.word] == p.spelling) continue;
          if (wrong != nullptr && (wrong->word != p.word || wrong->spelling != p.spelling))
            one_wrong = false;
          wrong = &p;
        }
        if (wrong == nullptr) {
          for (std::size_t i = FirstPlacement(t); i < EndPlacement(t); ++i)
            votes[Placed(t, i).spelling] += Weight(trials_[t]);
        } else if (one_wrong) {
          votes[wrong->spelling] += Weight(trials_[t]);
        }
      }
      bool changed = false;
      for (std::size_t w = 0; w < choice_.size(); ++w) {
        // A word not selected was placed nowhere: it has no votes.
        if (Fixed(static_cast<uint32_t>(w)) || (flags_[w] & kSelected) == 0) continue;
        const uint32_t best = MostVoted(static_cast<uint32_t>(w), votes);
        if (votes[best] > votes[choice_[w]]) {
          choice_[w] = best;
          changed = true;
        }
      }
      if (!changed) break;
    }
  }

  // How much each word in the dictionary helps: the weight of the trials that come out right
  // with it.
  void Weigh() {
    for (std::size_t w = 0; w < choice_.size(); ++w)
      if ((flags_[w] & kSelected) != 0) benefit_[w] = 0;
    for (std::size_t t = 0; t < trials_.size(); ++t) {
      if (!Right(t)) continue;
      for (std::size_t i = FirstPlacement(t); i < EndPlacement(t); ++i)
        benefit_[Placed(t, i).word] += Weight(trials_[t]);
    }
  }

  // Drops each word whose trials come out better without it. Each word is judged with the
  // others as they are; the next round judges again.
  void DropHarmful() {
    // The trials each word is placed in, in order: their placements, each word once a trial.
    std::vector<uint32_t> first_trial_of(choice_.size() + 1, 0);
    // Of each placement: kFirstInTrial, and kRightWithoutIt once tried. One byte for both: there
    // are millions of placements.
    constexpr uint8_t kFirstInTrial = 1;
    constexpr uint8_t kRightWithoutIt = 2;
    std::vector<uint8_t> of_placement(placement_of_.back(), 0);
    for (std::size_t t = 0; t < trials_.size(); ++t) {
      for (std::size_t i = FirstPlacement(t); i < EndPlacement(t); ++i) {
        bool first = true;
        for (std::size_t j = FirstPlacement(t); j < i && first; ++j)
          first = Placed(t, j).word != Placed(t, i).word;
        if (!first) continue;
        of_placement[i] = kFirstInTrial;
        ++first_trial_of[Placed(t, i).word + 1];
      }
    }
    for (std::size_t w = 0; w < choice_.size(); ++w)
      first_trial_of[w + 1] += first_trial_of[w];
    // Each word's first is its place to fill, moved on as it is filled (the word's end, then),
    // and put back after: no copy of a table as long as the words.
    auto put_back = [&] {
      for (std::size_t w = choice_.size(); w > 0; --w)
        first_trial_of[w] = first_trial_of[w - 1];
      first_trial_of[0] = 0;
    };
    std::vector<uint32_t> trials_of(first_trial_of.back());
    for (std::size_t t = 0; t < trials_.size(); ++t)
      for (std::size_t i = FirstPlacement(t); i < EndPlacement(t); ++i)
        if ((of_placement[i] & kFirstInTrial) != 0)
          trials_of[first_trial_of[Placed(t, i).word]++] = static_cast<uint32_t>(t);
    put_back();
    // Trials are tried again without each of their words, on every thread: the words are found
    // once and placed again with one left out. A word can do harm only where a trial that does
    // not come out right would without it: those trials are tried first, and the trials that
    // come out right only for the words that win somewhere (for any other word, the trials right
    // without it are a part of those right with it, so it wins nothing).
    // What a worker found was found with the flags of the last round.
    for (Worker& worker : workers_)
      worker.found_for = kNothingFound;
    std::vector<uint8_t> right(trials_.size(), 0);
    InBlocks(trials_.size(), 256, [&](std::size_t first, std::size_t end, Worker& worker) {
      for (std::size_t t = first; t < end; ++t) {
        right[t] = Right(t);
        if (right[t] != 0) continue;
        for (std::size_t i = FirstPlacement(t); i < EndPlacement(t); ++i) {
          if ((of_placement[i] & kFirstInTrial) == 0 || Fixed(Placed(t, i).word)) continue;
          FindInTrial(trials_[t], worker);
          if (RightWithout(trials_[t], Placed(t, i).word, worker))
            of_placement[i] |= kRightWithoutIt;
        }
      }
    });
    std::vector<uint8_t> may_harm(choice_.size(), 0);
    for (std::size_t t = 0; t < trials_.size(); ++t)
      if (right[t] == 0)
        for (std::size_t i = FirstPlacement(t); i < EndPlacement(t); ++i)
          if ((of_placement[i] & kRightWithoutIt) != 0) may_harm[Placed(t, i).word] = 1;
    // Word by word, in the order of its trials: once the trials it would spoil outweigh those
    // it would put right by more than rounding could change, it is no longer tried (a common
    // word that may harm a few trials is in many that come out right).
    InBlocks(choice_.size(), 1024, [&](std::size_t first, std::size_t end, Worker& worker) {
      for (std::size_t w = first; w < end; ++w) {
        if (may_harm[w] == 0 || Fixed(static_cast<uint32_t>(w))) continue;
        auto placement_in = [&](std::size_t t) {
          std::size_t i = FirstPlacement(t);
          while (Placed(t, i).word != w || (of_placement[i] & kFirstInTrial) == 0)
            ++i;
          return i;
        };
        double won = 0;
        double all = 0;
        for (uint32_t k = first_trial_of[w]; k < first_trial_of[w + 1]; ++k) {
          const uint32_t t = trials_of[k];
          const double weight = Weight(trials_[t]);
          all += weight;
          if (right[t] == 0 && (of_placement[placement_in(t)] & kRightWithoutIt) != 0)
            won += weight;
        }
        double lost = 0;
        for (uint32_t k = first_trial_of[w]; k < first_trial_of[w + 1]; ++k) {
          const uint32_t t = trials_of[k];
          if (right[t] == 0) continue;
          FindInTrial(trials_[t], worker);
          const std::size_t i = placement_in(t);
          if (RightWithout(trials_[t], static_cast<uint32_t>(w), worker)) {
            of_placement[i] |= kRightWithoutIt;
          } else if ((lost += Weight(trials_[t])) > won + 1e-6 * all) {
            may_harm[w] = 0;
            break;
          }
        }
      }
    });
    // Of each trial a word is placed in, in the order of trials_of: whether the trial comes out
    // right with the word and without it.
    constexpr uint8_t kRightWith = 1;
    constexpr uint8_t kRightWithout = 2;
    std::vector<uint8_t> outcome(trials_of.size(), 0);
    for (std::size_t t = 0; t < trials_.size(); ++t) {
      const uint8_t right_with = right[t] != 0 ? kRightWith : 0;
      for (std::size_t i = FirstPlacement(t); i < EndPlacement(t); ++i)
        if ((of_placement[i] & kFirstInTrial) != 0)
          outcome[first_trial_of[Placed(t, i).word]++] = static_cast<uint8_t>(
              right_with | ((of_placement[i] & kRightWithoutIt) != 0 ? kRightWithout : 0));
    }
    put_back();
    std::vector<uint8_t>().swap(of_placement);
    std::vector<uint8_t>().swap(right);
    // The weights are added up word by word in the order of the trials, so the sums are the
    // same for any number of threads.
    std::vector<std::pair<double, uint32_t>> harmful;  // with the weight won by dropping it
    for (uint32_t w = 0; w < choice_.size(); ++w) {
      if (Fixed(w) || may_harm[w] == 0) continue;
      double with = 0;
      double without = 0;
      for (uint32_t k = first_trial_of[w]; k < first_trial_of[w + 1]; ++k) {
        const double weight = Weight(trials_[trials_of[k]]);
        if ((outcome[k] & kRightWith) != 0) with += weight;
        if ((outcome[k] & kRightWithout) != 0) without += weight;
      }
      if (const double gain = without - with; gain > 0) harmful.emplace_back(gain, w);
    }
    std::vector<uint8_t>().swap(outcome);
    // The judgement of a word holds while the words around it stay: the biggest wins first, and
    // the words its trials use with it and without it wait for the next round.
    std::sort(harmful.begin(), harmful.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<bool> held(choice_.size(), false);
    for (const auto& [won, w] : harmful) {
      if (held[w]) continue;
      for (uint32_t i = first_trial_of[w]; i < first_trial_of[w + 1]; ++i) {
        const uint32_t t = trials_of[i];
        for (std::size_t j = FirstPlacement(t); j < EndPlacement(t); ++j)
          held[Placed(t, j).word] = true;
        // Words are dropped as this goes: found again each time.
        workers_[0].found_for = kNothingFound;
        FindInTrial(trials_[t], workers_[0]);
        PlaceWithout(trials_[t], w, workers_[0],
                     [&](uint32_t word, std::string_view) { held[word] = true; });
      }
      state_[w] |= kRemoved;
      flags_[w] &= static_cast<uint8_t>(~kSelected);
    }
  }

  // Where a length has more words than a list holds, keeps those that help the most.
  void KeepWhatFits() {
    std::array<std::vector<uint32_t>, kase::kLongestWord + 1> by_length;
    std::array<int, kase::kLongestWord + 1> room;
    room.fill(kase::kListLimit);
    for (uint32_t w = 0; w < choice_.size(); ++w) {
      const std::size_t length = matcher_.word(w).size();
      if (Fixed(w)) {
        --room[length];
      } else if ((state_[w] & kRemoved) == 0) {
        by_length[length].push_back(w);
      }
    }
    struct Key {
      double benefit;
      uint64_t frequency;
      uint32_t word;
    };
    std::vector<Key> keys;
    for (std::size_t length = 0; length < by_length.size(); ++length) {
      std::vector<uint32_t>& candidates = by_length[length];
      const std::size_t fit = static_cast<std::size_t>(std::max(room[length], 0));
      if (candidates.size() > fit) {
        // Only which words fit matters, not their order: the first `fit` of the order.
        keys.clear();
        for (uint32_t w : candidates)
          keys.push_back({benefit_[w], frequency_[w], w});
        std::nth_element(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(fit), keys.end(),
                         [&](const Key& x, const Key& y) {
                           if (x.benefit != y.benefit) return x.benefit > y.benefit;
                           if (x.frequency != y.frequency) return x.frequency > y.frequency;
                           return matcher_.word(x.word) < matcher_.word(y.word);
                         });
        for (std::size_t i = 0; i < keys.size(); ++i)
          candidates[i] = keys[i].word;
      }
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        const bool fits = i < fit;
        flags_[candidates[i]] =
            static_cast<uint8_t>((flags_[candidates[i]] & ~kSelected) | (fits ? kSelected : 0));
      }
    }
  }

  WordMatcher matcher_;
  std::optional<WordMatcher> subset_;  // see Matching
  std::string lowered_;
  std::string prefetched_;
  std::vector<std::string_view> parts_;
  // Of each word, numbered as the matcher numbers them.
  std::vector<uint32_t> first_spelling_;
  std::vector<uint32_t> choice_;  // a spelling
  std::vector<uint64_t> frequency_;
  std::vector<double> benefit_;  // weight of the identifiers it helps restore
  std::vector<uint8_t> state_;
  std::vector<uint8_t> flags_;
  // Of each spelling: how often it is a whole run, or a part or stretch of parts of one.
  std::vector<Spelling> spellings_;
  // How often each spelling is a whole run, or, for a word never a whole run, a part or stretch
  // of parts of one: kept until the spellings are first chosen.
  std::vector<uint64_t> counts_;
  bool counting_ = true;
  // The identifiers that try the dictionary out, and their counts.
  struct Tried {
    const char* text;
    uint32_t length;
    uint32_t count;
  };
  std::vector<Tried> identifiers_;
  std::vector<Trial> trials_;
  // Of each trial: its placements, from placement_of_[t] to placement_of_[t + 1], and whether
  // the letters no word covers are capitals, as upper-casing makes them.
  std::vector<uint32_t> placement_of_;
  std::vector<uint8_t> rest_right_;
  std::vector<std::vector<Placement>> placements_;  // see Placed
  unsigned jobs_;
  std::vector<Worker> workers_;
};

}  // namespace

std::vector<std::string_view> CapitalisedParts(std::string_view run) {
  std::vector<std::string_view> parts;
  CapitalisedParts(run, parts);
  return parts;
}

void CapitalisedParts(std::string_view run, std::vector<std::string_view>& parts) {
  parts.clear();
  std::size_t start = 0;
  for (std::size_t i = 1; i < run.size(); ++i) {
    const bool after_lower = IsLower(run[i - 1]) && IsUpper(run[i]);
    const bool ends_capitals =
        IsUpper(run[i - 1]) && IsUpper(run[i]) && i + 1 < run.size() && IsLower(run[i + 1]);
    if (after_lower || ends_capitals) {
      parts.push_back(run.substr(start, i - start));
      start = i;
    }
  }
  parts.push_back(run.substr(start));
}

WordLearner::Identifier& WordLearner::Entry(std::string_view spelling) {
  if ((identifiers_.size() + 1) * 2 > slots_.size()) {
    slots_.assign(std::max<std::size_t>(1024, slots_.size() * 2), 0);
    for (std::size_t i = 0; i < identifiers_.size(); ++i) {
      std::size_t at = std::hash<std::string_view>()(Text(identifiers_[i])) & (slots_.size() - 1);
      while (slots_[at] != 0)
        at = (at + 1) & (slots_.size() - 1);
      slots_[at] = static_cast<uint32_t>(i + 1);
    }
  }
  if (identifiers_.size() >= UINT32_MAX - 1 || letters_.size() + spelling.size() > UINT32_MAX)
    throw std::bad_alloc();
  for (std::size_t at = std::hash<std::string_view>()(spelling) & (slots_.size() - 1);;
       at = (at + 1) & (slots_.size() - 1)) {
    if (slots_[at] == 0) {
      identifiers_.push_back({static_cast<uint32_t>(letters_.size()),
                              static_cast<uint32_t>(spelling.size()), 0, 0, 0});
      letters_.append(spelling);
      slots_[at] = static_cast<uint32_t>(identifiers_.size());
      return identifiers_.back();
    }
    Identifier& entry = identifiers_[slots_[at] - 1];
    if (Text(entry) == spelling) return entry;
  }
}

void WordLearner::AddSource(std::string_view text) {
  // Each identifier is counted where it is met, and counts a file once: the number of this
  // source marks those met in it.
  if (++sources_ == 0) {
    for (Identifier& identifier : identifiers_)
      identifier.last_source = 0;
    sources_ = 1;
  }
  class Collector : public pascal::TokenSink {
   public:
    explicit Collector(WordLearner& learner) : learner_(learner) {}
    void SetLine(std::string_view line) { line_ = line; }
    void Add(const pascal::Token& token) override {
      if (token.syntax_class != pascal::SyntaxClass::kIdentifier) return;
      Identifier& seen = learner_.Entry(line_.substr(token.begin, token.end - token.begin));
      ++seen.count;
      if (seen.last_source != learner_.sources_) {
        seen.last_source = learner_.sources_;
        ++seen.files;
      }
    }

   private:
    WordLearner& learner_;
    std::string_view line_;
  };
  Collector collector(*this);
  pascal::LexState state = pascal::LexState::StartOfFile(mode_);
  std::size_t begin = 0;
  while (begin < text.size()) {
    // A plain loop: find_first_of looks each byte up in its set of two.
    std::size_t end = begin;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r')
      ++end;
    const std::string_view line = text.substr(begin, end - begin);
    collector.SetLine(line);
    state = pascal::TokenizeLine(line, state, collector, reserved_);
    begin = end + 1;
  }
}

void WordLearner::Merge(const WordLearner& other) {
  for (const Identifier& theirs : other.identifiers_) {
    Identifier& mine = Entry(other.Text(theirs));
    mine.count += theirs.count;
    mine.files += theirs.files;
  }
}

void WordLearner::Merge(WordLearner&& other) {
  Merge(other);
  std::string().swap(other.letters_);
  std::vector<Identifier>().swap(other.identifiers_);
  std::vector<uint32_t>().swap(other.slots_);
}

namespace {

uint8_t Lower(char c) {
  return kase::LowerTable(static_cast<uint8_t>(c));
}

}  // namespace

bool WordLearner::BuildDictionary(const kase::WordLists* base, kase::WordLists& out,
                                  unsigned jobs) const& {
  return Build(base, out, jobs, nullptr);
}

bool WordLearner::BuildDictionary(const kase::WordLists* base, kase::WordLists& out,
                                  unsigned jobs) && {
  std::vector<uint32_t>().swap(slots_);
  // Grown by doubling: up to half of it spare, for as long as the build runs.
  letters_.shrink_to_fit();
  const bool built = Build(base, out, jobs, &identifiers_);
  std::vector<Identifier>().swap(identifiers_);
  std::string().swap(letters_);
  return built;
}

bool WordLearner::Build(const kase::WordLists* base, kase::WordLists& out, unsigned jobs,
                        std::vector<Identifier>* release) const {
  try {
    DictionaryBuilder builder(jobs);
    {
      // In byte order, so the numbering (and every tie) is the same from run to run; sorted by
      // the first eight letters, which mostly settle it without a look at the identifiers.
      std::vector<uint32_t> order(identifiers_.size());
      {
        std::vector<std::pair<uint64_t, uint32_t>> sorted(identifiers_.size());
        for (std::size_t i = 0; i < identifiers_.size(); ++i) {
          const std::string_view text = Text(identifiers_[i]);
          uint64_t key = 0;
          for (std::size_t k = 0; k < 8; ++k)
            key = key << 8 | (k < text.size() ? static_cast<unsigned char>(text[k]) : 0u);
          sorted[i] = {key, static_cast<uint32_t>(i)};
        }
        std::sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
          if (a.first != b.first) return a.first < b.first;
          return Text(identifiers_[a.second]) < Text(identifiers_[b.second]);
        });
        for (std::size_t i = 0; i < sorted.size(); ++i)
          order[i] = sorted[i].second;
      }
      // An identifier spelt otherwise in another file is met again all the same: case does
      // not matter in Pascal, so the files are counted over all its spellings.
      std::vector<uint32_t> group_of(identifiers_.size());
      std::vector<uint32_t> first_of_group;
      std::vector<uint64_t> files_of_group;
      {
        auto lowered_hash = [&](std::string_view text) {
          uint64_t hash = 14695981039346656037ull;
          for (char c : text)
            hash = (hash ^ Lower(c)) * 1099511628211ull;
          return hash ^ (hash >> 32);
        };
        auto same = [&](std::string_view a, std::string_view b) {
          if (a.size() != b.size()) return false;
          for (std::size_t k = 0; k < a.size(); ++k)
            if (Lower(a[k]) != Lower(b[k])) return false;
          return true;
        };
        std::vector<uint32_t> slots(
            std::bit_ceil(std::max<std::size_t>(2 * identifiers_.size(), 2)), 0);
        for (std::size_t i = 0; i < identifiers_.size(); ++i) {
          const std::string_view text = Text(identifiers_[i]);
          std::size_t at = lowered_hash(text) & (slots.size() - 1);
          for (; slots[at] != 0; at = (at + 1) & (slots.size() - 1))
            if (same(Text(identifiers_[first_of_group[slots[at] - 1]]), text)) break;
          if (slots[at] == 0) {
            first_of_group.push_back(static_cast<uint32_t>(i));
            files_of_group.push_back(0);
            slots[at] = static_cast<uint32_t>(first_of_group.size());
          }
          group_of[i] = slots[at] - 1;
          files_of_group[group_of[i]] += identifiers_[i].files;
        }
      }
      // Only whether an identifier is found in more than one file counts: kept in a byte, so
      // that the groups are freed before the words are counted.
      std::vector<uint8_t> files(identifiers_.size());
      for (std::size_t i = 0; i < identifiers_.size(); ++i)
        files[i] = static_cast<uint8_t>(std::min<uint64_t>(files_of_group[group_of[i]], 2));
      std::vector<uint32_t>().swap(group_of);
      std::vector<uint32_t>().swap(first_of_group);
      std::vector<uint64_t>().swap(files_of_group);
      std::size_t trials = 0;
      for (const uint8_t in_files : files)
        trials += in_files > 1 ? 1 : 2;
      builder.Reserve(identifiers_.size(), trials);
      // Each identifier, its letters and its words' slots are far apart in large tables: fetched
      // a few identifiers ahead, so that the waits overlap.
      constexpr std::size_t kAhead = 8;
      for (std::size_t k = 0; k < order.size(); ++k) {
        if (k + 2 * kAhead < order.size()) __builtin_prefetch(&identifiers_[order[k + 2 * kAhead]]);
        if (k + kAhead < order.size()) builder.Prefetch(Text(identifiers_[order[k + kAhead]]));
        const uint32_t i = order[k];
        builder.AddIdentifier(Text(identifiers_[i]), identifiers_[i].count, files[i]);
      }
      // The builder keeps views of the letters, not the identifiers.
      if (release != nullptr) std::vector<Identifier>().swap(*release);
    }
    if (base != nullptr) {
      for (int length = kase::kShortestWord; length <= kase::kLongestWord; ++length)
        for (int i = 0; i < (*base)[length].count; ++i)
          builder.AddFixed(kase::ItemWord(kase::WordAt((*base)[length], i)));
    }
    builder.Settle();
    kase::WordBatch batch;
    builder.Emit(batch);
    out.ReleaseWordLists();
    return out.AddWordsInBulk(batch) == kase::AddResult::kAdded;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

namespace {

// Whether `lists` hold a word equal to `word` without regard to case.
bool Holds(const kase::WordLists& lists, const kase::WordItem* word) {
  return kase::FindWord(lists[static_cast<int>(kase::ItemWord(word).size())], word).found;
}

}  // namespace

bool ApplyChangesMadeMeanwhile(const kase::WordLists& read, const kase::WordLists& now,
                               kase::WordLists& learnt) {
  for (int length = kase::kShortestWord; length <= kase::kLongestWord; ++length) {
    for (int i = 0; i < read[length].count; ++i) {
      const kase::WordItem* word = kase::WordAt(read[length], i);
      if (!Holds(now, word)) kase::FreeWordItem(learnt.Take(word));
    }
    for (int i = 0; i < now[length].count; ++i) {
      kase::WordItem* item = kase::NewWordItem(kase::ItemWord(kase::WordAt(now[length], i)));
      if (item == nullptr) return false;
      if (learnt.Insert(item) != kase::AddResult::kAdded) {
        kase::FreeWordItem(item);
        return false;
      }
    }
  }
  return true;
}

}  // namespace recase
