#include "recase/learn.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <new>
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

std::string Lowered(std::string_view word) {
  std::string lowered(word);
  for (char& c : lowered)
    c = static_cast<char>(kase::LowerTable(static_cast<uint8_t>(c)));
  return lowered;
}

class IdentifierCollector : public pascal::TokenSink {
 public:
  explicit IdentifierCollector(std::string_view line) : line_(line) {}
  void Add(const pascal::Token& token) override {
    if (token.syntax_class == pascal::SyntaxClass::kIdentifier)
      identifiers.push_back(line_.substr(token.begin, token.end - token.begin));
  }
  std::vector<std::string_view> identifiers;

 private:
  std::string_view line_;
};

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

struct Word {
  std::vector<std::string> spellings;
  std::vector<uint64_t> whole;  // how often each spelling is a whole run
  std::vector<uint64_t> parts;  // ... or a part or stretch of parts of one
  uint64_t frequency = 0;
  uint64_t files = 0;  // at most the number of files it is found in
  uint32_t choice = 0;
  double benefit = 0;    // weight of the identifiers it helps restore
  bool fixed = false;    // from the given dictionary: always kept, in its spelling
  bool removed = false;  // does more harm than good

  uint32_t Spelling(std::string_view spelling) {
    for (uint32_t s = 0; s < spellings.size(); ++s)
      if (spellings[s] == spelling) return s;
    spellings.emplace_back(spelling);
    whole.push_back(0);
    parts.push_back(0);
    return static_cast<uint32_t>(spellings.size() - 1);
  }
};

// An identifier as a trial of the dictionary.
struct Trial {
  std::string_view identifier;
  double weight;
  bool new_code;  // words found in a single file take no part
};

// A word placed in a trial's identifier and the spelling the identifier has there.
struct Placement {
  uint32_t word;
  uint32_t spelling;
};

struct Outcome {
  std::size_t first = 0;  // into the placements
  std::size_t size = 0;
  bool rest_right = false;  // the letters no word covers are capitals, as upper-casing makes them
};

// The spelling with the most votes; ties go to the one first in byte order.
template <typename Count>
uint32_t MostVoted(const Word& word, const std::vector<Count>& votes) {
  uint32_t best = 0;
  for (uint32_t s = 1; s < votes.size(); ++s) {
    if (votes[s] > votes[best] ||
        (votes[s] == votes[best] && word.spellings[s] < word.spellings[best]))
      best = s;
  }
  return best;
}

// Chooses the words and their spellings by trying the dictionary, with kase's own matching, on
// every identifier of the sources: a spelling is chosen by the identifiers that would come out
// right with it (the others of their words being right already), a word that makes more
// identifiers come out wrong than right is dropped, and where a length has more words than a
// list holds, those that help restore the most are kept.
class DictionaryBuilder {
 public:
  explicit DictionaryBuilder(unsigned jobs) : jobs_(std::max(jobs, 1u)), workers_(jobs_) {}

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
      if (run.size() <= kase::kLongestWord) Count(run, &Word::whole, count, files);
      // Each capitalised part, and each stretch of neighbouring parts short of the whole run,
      // so that identifiers the sources never spell can be put together from them.
      const std::vector<std::string_view> parts = CapitalisedParts(run);
      if (parts.size() < 2) return;
      for (std::size_t k = 0; k < parts.size(); ++k) {
        std::size_t size = 0;
        for (std::size_t n = k; n < parts.size() && n < k + kLongestStretch; ++n) {
          size += parts[n].size();
          if (n - k + 1 == parts.size() || size < kase::kShortestWord || size > kase::kLongestWord)
            continue;
          Count(run.substr(parts[k].data() - run.data(), size), &Word::parts, count, files);
        }
      }
    });
    if (!restorable || !has_run) return;
    const auto weight = static_cast<double>(count);
    if (files > 1) {
      trials_.push_back({identifier, weight, false});
    } else {
      trials_.push_back({identifier, weight * kNewCodeWeight, true});
      trials_.push_back({identifier, weight * kSingleFileWeight, false});
    }
  }

  // Counts `spelling` as a whole run or as a part (`seen` says which) of an identifier.
  void Count(std::string_view spelling, std::vector<uint64_t> Word::*seen, uint64_t count,
             uint64_t files) {
    Word& word = words_[Intern(spelling)];
    (word.*seen)[word.Spelling(spelling)] += count;
    word.frequency += count;
    word.files += files;
  }

  // A word of the given dictionary: kept whatever happens, in its own spelling.
  void AddFixed(std::string_view spelling) {
    Word& word = words_[Intern(spelling)];
    word.choice = word.Spelling(spelling);
    word.fixed = true;
  }

  void Settle() {
    flags_.assign(words_.size(), kSelected);
    for (std::size_t w = 0; w < words_.size(); ++w) {
      Word& word = words_[w];
      if (word.files <= 1 && !word.fixed) flags_[w] |= kSingleFile;
      if (word.fixed) continue;
      const bool whole =
          std::any_of(word.whole.begin(), word.whole.end(), [](uint64_t n) { return n > 0; });
      word.choice = MostVoted(word, whole ? word.whole : word.parts);
    }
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
    for (std::size_t w = 0; w < words_.size(); ++w)
      if ((flags_[w] & kSelected) != 0) batch.Add(words_[w].spellings[words_[w].choice]);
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

  uint32_t Intern(std::string_view spelling) {
    const uint32_t id = matcher_.Add(Lowered(spelling));
    if (id == words_.size()) words_.emplace_back();
    return id;
  }

  // What one thread works in.
  struct FoundRun {
    std::string_view run;
    std::size_t first;  // into the worker's found
    std::size_t count;
  };
  struct Worker {
    WordMatcher::Scratch scratch;
    std::string lowered;
    std::vector<PlacedWord> placed;
    std::vector<bool> covered;
    std::vector<WordMatcher::Candidate> run_found;
    std::vector<WordMatcher::Candidate> found;
    std::vector<FoundRun> runs;
  };

  // Places the dictionary's words in the trial's identifier (leaving out `left_out`) and hands
  // each placement to `place`; true when every letter no word covers comes out right.
  template <typename Place>
  bool Try(const Trial& trial, uint32_t left_out, Worker& worker, Place place) const {
    bool rest_right = true;
    ForEachRun(trial.identifier, [&](std::string_view run) {
      if (run.size() == 1) return;
      worker.lowered = Lowered(run);
      matcher_.Match(worker.lowered, flags_, kSelected, trial.new_code ? kSingleFile : 0, left_out,
                     worker.placed, worker.scratch);
      worker.covered.assign(run.size(), false);
      for (const PlacedWord& p : worker.placed) {
        std::fill_n(worker.covered.begin() + p.begin, p.length, true);
        place(p.word, run.substr(p.begin, p.length));
      }
      // Letters in front of the window keep their (lower) case; the rest become capitals.
      const std::size_t window = run.size() > 255 ? run.size() - 255 : 0;
      for (std::size_t i = 0; i < run.size(); ++i)
        if (!worker.covered[i]) rest_right &= i < window ? IsLower(run[i]) : IsUpper(run[i]);
    });
    return rest_right;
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

  bool Right(const Outcome& outcome) const {
    if (!outcome.rest_right) return false;
    for (std::size_t i = outcome.first; i < outcome.first + outcome.size; ++i)
      if (words_[placements_[i].word].choice != placements_[i].spelling) return false;
    return true;
  }

  void TryAll() {
    // The words are placed on every thread; the spellings found are then numbered in order.
    constexpr std::size_t kBlock = 256;
    struct Found {
      uint32_t word;
      std::string_view written;
    };
    const std::size_t blocks = (trials_.size() + kBlock - 1) / kBlock;
    std::vector<std::vector<Found>> found(blocks);
    std::vector<uint32_t> found_in_trial(trials_.size());
    std::vector<uint8_t> rest_right(trials_.size());
    InBlocks(trials_.size(), kBlock, [&](std::size_t first, std::size_t end, Worker& worker) {
      std::vector<Found>& list = found[first / kBlock];
      for (std::size_t t = first; t < end; ++t) {
        const std::size_t before = list.size();
        rest_right[t] = Try(trials_[t], WordMatcher::kNoWord, worker,
                            [&](uint32_t word, std::string_view written) {
                              list.push_back({word, written});
                            });
        found_in_trial[t] = static_cast<uint32_t>(list.size() - before);
      }
    });
    placements_.clear();
    outcomes_.assign(trials_.size(), {});
    std::size_t at = 0;  // in the trial's block
    for (std::size_t t = 0; t < trials_.size(); ++t) {
      const std::vector<Found>& list = found[t / kBlock];
      if (t % kBlock == 0) at = 0;
      Outcome& outcome = outcomes_[t];
      outcome.first = placements_.size();
      outcome.size = found_in_trial[t];
      outcome.rest_right = rest_right[t] != 0;
      for (std::size_t i = at; i < at + outcome.size; ++i)
        placements_.push_back({list[i].word, words_[list[i].word].Spelling(list[i].written)});
      at += outcome.size;
    }
  }

  // Spellings chosen by the trials that would come out right: one all of whose words are right
  // backs their spellings, one with a single word wrong asks for that word's spelling.
  void Vote() {
    std::vector<std::vector<double>> votes(words_.size());
    for (int round = 0; round < kVotingRounds; ++round) {
      for (std::size_t w = 0; w < words_.size(); ++w)
        votes[w].assign(words_[w].spellings.size(), 0);
      for (std::size_t t = 0; t < trials_.size(); ++t) {
        const Outcome& outcome = outcomes_[t];
        if (!outcome.rest_right) continue;
        const Placement* wrong = nullptr;
        bool one_wrong = true;
        for (std::size_t i = outcome.first; i < outcome.first + outcome.size; ++i) {
          const Placement& p = placements_[i];
          if (words_[p.word].choice == p.spelling) continue;
          if (wrong != nullptr && (wrong->word != p.word || wrong->spelling != p.spelling))
            one_wrong = false;
          wrong = &p;
        }
        if (wrong == nullptr) {
          for (std::size_t i = outcome.first; i < outcome.first + outcome.size; ++i)
            votes[placements_[i].word][placements_[i].spelling] += trials_[t].weight;
        } else if (one_wrong) {
          votes[wrong->word][wrong->spelling] += trials_[t].weight;
        }
      }
      bool changed = false;
      for (std::size_t w = 0; w < words_.size(); ++w) {
        Word& word = words_[w];
        if (word.fixed) continue;
        const uint32_t best = MostVoted(word, votes[w]);
        if (votes[w][best] > votes[w][word.choice]) {
          word.choice = best;
          changed = true;
        }
      }
      if (!changed) break;
    }
  }

  // How much each word in the dictionary helps: the weight of the trials that come out right
  // with it.
  void Weigh() {
    for (std::size_t w = 0; w < words_.size(); ++w)
      if ((flags_[w] & kSelected) != 0) words_[w].benefit = 0;
    for (std::size_t t = 0; t < trials_.size(); ++t) {
      if (!Right(outcomes_[t])) continue;
      for (std::size_t i = outcomes_[t].first; i < outcomes_[t].first + outcomes_[t].size; ++i)
        words_[placements_[i].word].benefit += trials_[t].weight;
    }
  }

  // Drops each word whose trials come out better without it. Each word is judged with the
  // others as they are; the next round judges again.
  void DropHarmful() {
    // The trials each word is placed in, in order: their placements, each word once a trial.
    std::vector<uint32_t> first_trial_of(words_.size() + 1, 0);
    std::vector<uint8_t> first_in_trial(placements_.size(), 0);
    for (std::size_t t = 0; t < trials_.size(); ++t) {
      const Outcome& outcome = outcomes_[t];
      for (std::size_t i = outcome.first; i < outcome.first + outcome.size; ++i) {
        bool first = true;
        for (std::size_t j = outcome.first; j < i && first; ++j)
          first = placements_[j].word != placements_[i].word;
        if (!first) continue;
        first_in_trial[i] = 1;
        ++first_trial_of[placements_[i].word + 1];
      }
    }
    for (std::size_t w = 0; w < words_.size(); ++w)
      first_trial_of[w + 1] += first_trial_of[w];
    std::vector<uint32_t> trials_of(first_trial_of.back());
    {
      std::vector<uint32_t> at(first_trial_of.begin(), first_trial_of.end() - 1);
      for (std::size_t t = 0; t < trials_.size(); ++t)
        for (std::size_t i = outcomes_[t].first; i < outcomes_[t].first + outcomes_[t].size; ++i)
          if (first_in_trial[i] != 0)
            trials_of[at[placements_[i].word]++] = static_cast<uint32_t>(t);
    }
    // Each trial is tried again without each of its words, on every thread: the words are
    // found once and placed again with one left out. Then the weights are added up word by
    // word in the order of the trials, so the sums are the same for any number of threads.
    std::vector<uint8_t> right_without(placements_.size(), 0);
    InBlocks(trials_.size(), 256, [&](std::size_t first, std::size_t end, Worker& worker) {
      for (std::size_t t = first; t < end; ++t) {
        const Outcome& outcome = outcomes_[t];
        bool found = false;
        for (std::size_t i = outcome.first; i < outcome.first + outcome.size; ++i) {
          if (first_in_trial[i] == 0 || words_[placements_[i].word].fixed) continue;
          if (!found) FindInTrial(trials_[t], worker);
          found = true;
          right_without[i] = RightWithout(placements_[i].word, worker) ? 1 : 0;
        }
      }
    });
    std::vector<double> with(words_.size(), 0);
    std::vector<double> without(words_.size(), 0);
    for (std::size_t t = 0; t < trials_.size(); ++t) {
      const Outcome& outcome = outcomes_[t];
      const bool right = Right(outcome);
      for (std::size_t i = outcome.first; i < outcome.first + outcome.size; ++i) {
        if (first_in_trial[i] == 0) continue;
        const uint32_t w = placements_[i].word;
        if (right) with[w] += trials_[t].weight;
        if (right_without[i] != 0) without[w] += trials_[t].weight;
      }
    }
    std::vector<std::pair<double, uint32_t>> harmful;  // with the weight won by dropping it
    for (uint32_t w = 0; w < words_.size(); ++w) {
      if (words_[w].fixed || first_trial_of[w] == first_trial_of[w + 1]) continue;
      if (const double gain = without[w] - with[w]; gain > 0) harmful.emplace_back(gain, w);
    }
    // The judgement of a word holds while the words around it stay: the biggest wins first, and
    // the words its trials use with it and without it wait for the next round.
    std::sort(harmful.begin(), harmful.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<bool> held(words_.size(), false);
    for (const auto& [won, w] : harmful) {
      if (held[w]) continue;
      for (uint32_t i = first_trial_of[w]; i < first_trial_of[w + 1]; ++i) {
        const uint32_t t = trials_of[i];
        for (std::size_t j = outcomes_[t].first; j < outcomes_[t].first + outcomes_[t].size; ++j)
          held[placements_[j].word] = true;
        FindInTrial(trials_[t], workers_[0]);
        PlaceWithout(w, workers_[0], [&](uint32_t word, std::string_view) { held[word] = true; });
      }
      words_[w].removed = true;
      flags_[w] &= static_cast<uint8_t>(~kSelected);
    }
  }

  // Finds the words in each run of a trial's identifier, into the worker, to be placed again
  // with one or another left out.
  void FindInTrial(const Trial& trial, Worker& worker) const {
    worker.runs.clear();
    worker.found.clear();
    ForEachRun(trial.identifier, [&](std::string_view run) {
      if (run.size() == 1) return;
      worker.lowered = Lowered(run);
      matcher_.FindAll(worker.lowered, flags_, kSelected, trial.new_code ? kSingleFile : 0,
                       worker.run_found, worker.scratch);
      worker.runs.push_back({run, worker.found.size(), worker.run_found.size()});
      worker.found.insert(worker.found.end(), worker.run_found.begin(), worker.run_found.end());
    });
  }

  // Places the words found by FindInTrial without `left_out` and hands each placement to
  // `place`; true when every letter no word covers comes out right, as Try.
  template <typename Place>
  bool PlaceWithout(uint32_t left_out, Worker& worker, Place place) const {
    bool rest_right = true;
    for (const FoundRun& found : worker.runs) {
      const std::string_view run = found.run;
      WordMatcher::Place(run.size(), std::span(worker.found).subspan(found.first, found.count),
                         left_out, worker.placed, worker.covered);
      for (const PlacedWord& p : worker.placed)
        place(p.word, run.substr(p.begin, p.length));
      const std::size_t window = run.size() > 255 ? run.size() - 255 : 0;
      for (std::size_t i = 0; i < run.size(); ++i)
        if (!worker.covered[i]) rest_right &= i < window ? IsLower(run[i]) : IsUpper(run[i]);
    }
    return rest_right;
  }

  // Whether the trial whose words FindInTrial found comes out right without `left_out`.
  bool RightWithout(uint32_t left_out, Worker& worker) const {
    bool right = true;
    const bool rest_right =
        PlaceWithout(left_out, worker, [&](uint32_t word, std::string_view written) {
          right = right && words_[word].spellings[words_[word].choice] == written;
        });
    return right && rest_right;
  }

  // Where a length has more words than a list holds, keeps those that help the most.
  void KeepWhatFits() {
    std::array<std::vector<uint32_t>, kase::kLongestWord + 1> by_length;
    std::array<int, kase::kLongestWord + 1> room;
    room.fill(kase::kListLimit);
    for (uint32_t w = 0; w < words_.size(); ++w) {
      const std::size_t length = matcher_.word(w).size();
      if (words_[w].fixed) {
        --room[length];
      } else if (!words_[w].removed) {
        by_length[length].push_back(w);
      }
    }
    for (std::size_t length = 0; length < by_length.size(); ++length) {
      std::vector<uint32_t>& candidates = by_length[length];
      std::sort(candidates.begin(), candidates.end(), [&](uint32_t a, uint32_t b) {
        const Word& x = words_[a];
        const Word& y = words_[b];
        if (x.benefit != y.benefit) return x.benefit > y.benefit;
        if (x.frequency != y.frequency) return x.frequency > y.frequency;
        return matcher_.word(a) < matcher_.word(b);
      });
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        const bool fits = static_cast<int>(i) < room[length];
        flags_[candidates[i]] =
            static_cast<uint8_t>((flags_[candidates[i]] & ~kSelected) | (fits ? kSelected : 0));
      }
    }
  }

  WordMatcher matcher_;
  std::vector<Word> words_;  // numbered as the matcher numbers them
  std::vector<uint8_t> flags_;
  std::vector<Trial> trials_;
  std::vector<Outcome> outcomes_;
  std::vector<Placement> placements_;
  unsigned jobs_;
  std::vector<Worker> workers_;
};

}  // namespace

std::vector<std::string_view> CapitalisedParts(std::string_view run) {
  std::vector<std::string_view> parts;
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
  return parts;
}

void WordLearner::AddSource(std::string_view text) {
  std::unordered_map<std::string_view, uint32_t> in_file;
  pascal::LexState state = pascal::LexState::StartOfFile(mode_);
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(begin, end - begin);
    IdentifierCollector collector(line);
    state = pascal::TokenizeLine(line, state, collector, reserved_);
    for (std::string_view identifier : collector.identifiers)
      ++in_file[identifier];
    begin = end + 1;
  }
  for (const auto& [identifier, count] : in_file) {
    Occurrences& seen = identifiers_[std::string(identifier)];
    seen.count += count;
    ++seen.files;
  }
}

void WordLearner::Merge(const WordLearner& other) {
  for (const auto& [identifier, seen] : other.identifiers_) {
    Occurrences& mine = identifiers_[identifier];
    mine.count += seen.count;
    mine.files += seen.files;
  }
}

bool WordLearner::BuildDictionary(const kase::WordLists* base, kase::WordLists& out,
                                  unsigned jobs) const {
  try {
    // In byte order, so the numbering (and every tie) is the same from run to run.
    std::vector<const std::pair<const std::string, Occurrences>*> sorted;
    sorted.reserve(identifiers_.size());
    for (const auto& entry : identifiers_)
      sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    // An identifier spelt otherwise in another file is met again all the same: case does not
    // matter in Pascal, so the files are counted over all its spellings.
    std::unordered_map<std::string, uint64_t> files_of;
    for (const auto* entry : sorted)
      files_of[Lowered(entry->first)] += entry->second.files;
    DictionaryBuilder builder(jobs);
    for (const auto* entry : sorted)
      builder.AddIdentifier(entry->first, entry->second.count, files_of[Lowered(entry->first)]);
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
