#include "recase/learn.h"

#include <algorithm>
#include <array>

#include "kase/text.h"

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

// A candidate word: its spellings, with how often each is a whole run or a part of one.
struct Word {
  std::vector<std::string> spellings;
  std::vector<uint64_t> whole;
  std::vector<uint64_t> parts;
  std::vector<uint64_t> rare_parts;  // parts of identifiers found in one file only
  uint64_t whole_total = 0;
  uint64_t part_total = 0;
};

// The most neighbouring parts of a run taken together as one word.
constexpr std::size_t kLongestStretch = 2;

// One identifier spelling: how often it occurs and its runs as (word, spelling) pairs.
struct IdentifierRuns {
  uint64_t count = 0;
  std::size_t first = 0;  // into WordTable::runs
  std::size_t size = 0;
};

struct WordTable {
  std::vector<Word> words;
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  std::vector<IdentifierRuns> identifiers;  // only those a dictionary can restore
};

class WordTableBuilder {
 public:
  // The word and spelling numbers of `spelling`.
  std::pair<uint32_t, uint32_t> Intern(std::string_view spelling) {
    auto [at, added] = index_.try_emplace(Lowered(spelling), table_.words.size());
    if (added) table_.words.emplace_back();
    Word& word = table_.words[at->second];
    for (uint32_t s = 0; s < word.spellings.size(); ++s)
      if (word.spellings[s] == spelling) return {static_cast<uint32_t>(at->second), s};
    word.spellings.emplace_back(spelling);
    word.whole.push_back(0);
    word.parts.push_back(0);
    word.rare_parts.push_back(0);
    return {static_cast<uint32_t>(at->second), static_cast<uint32_t>(word.spellings.size() - 1)};
  }

  // `files`: how many files it occurs in; one file only marks it as standing for identifiers
  // the sources never spell.
  void Add(std::string_view identifier, uint64_t count, uint64_t files) {
    IdentifierRuns runs{count, table_.runs.size(), 0};
    bool restorable = true;
    for (std::size_t i = 0; i < identifier.size();) {
      if (!kase::IsAsciiLetter(static_cast<uint8_t>(identifier[i]))) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < identifier.size() && kase::IsAsciiLetter(static_cast<uint8_t>(identifier[end])))
        ++end;
      const std::string_view run = identifier.substr(i, end - i);
      i = end;
      if (run.size() < kase::kShortestWord || run.size() > kase::kLongestWord) {
        // A lone letter comes out upper case whatever the dictionary holds; a longer run than
        // any word is never matched whole.
        restorable &= run.size() == 1 && IsUpper(run[0]);
        continue;
      }
      const auto [w, s] = Intern(run);
      table_.words[w].whole[s] += count;
      table_.words[w].whole_total += count;
      table_.runs.emplace_back(w, s);
      ++runs.size;
      const std::vector<std::string_view> parts = CapitalisedParts(run);
      if (parts.size() < 2) continue;
      // Each part, and each stretch of neighbouring parts short of the whole run: longer words
      // are matched first, so in a composite a stretch outweighs a shorter word that is spelt
      // otherwise alone (state, State).
      for (std::size_t k = 0; k < parts.size(); ++k) {
        std::size_t size = 0;
        for (std::size_t n = k; n < parts.size() && n < k + kLongestStretch; ++n) {
          size += parts[n].size();
          if (n - k + 1 < parts.size())
            AddPart(run.substr(parts[k].data() - run.data(), size), count, files);
        }
      }
    }
    if (restorable && runs.size > 0) {
      table_.identifiers.push_back(runs);
    } else {
      table_.runs.resize(runs.first);
    }
  }

  WordTable Take() { return std::move(table_); }

 private:
  void AddPart(std::string_view part, uint64_t count, uint64_t files) {
    if (part.size() < kase::kShortestWord || part.size() > kase::kLongestWord) return;
    const auto [w, s] = Intern(part);
    table_.words[w].parts[s] += count;
    table_.words[w].part_total += count;
    if (files == 1) table_.words[w].rare_parts[s] += count;
  }

  WordTable table_;
  std::unordered_map<std::string, std::size_t> index_;
};

template <typename Map>
WordTable CountWords(const Map& identifiers) {
  // In byte order, so the numbering (and every tie) is the same from run to run.
  std::vector<std::string_view> sorted;
  sorted.reserve(identifiers.size());
  for (const auto& entry : identifiers)
    sorted.push_back(entry.first);
  std::sort(sorted.begin(), sorted.end());
  WordTableBuilder builder;
  for (std::string_view identifier : sorted) {
    const auto& seen = identifiers.find(std::string(identifier))->second;
    builder.Add(identifier, seen.count, seen.files);
  }
  return builder.Take();
}

// The spelling with the most votes; ties go to the one first in byte order.
uint32_t MostVoted(const Word& word, const std::vector<uint64_t>& votes) {
  uint32_t best = 0;
  for (uint32_t s = 1; s < votes.size(); ++s) {
    if (votes[s] > votes[best] ||
        (votes[s] == votes[best] && word.spellings[s] < word.spellings[best]))
      best = s;
  }
  return best;
}

constexpr int kVotingRounds = 4;

// Each word's spelling: first by whole runs (parts for a word never whole), then by rounds of
// votes of the identifiers that would be restored (see the header).
std::vector<uint32_t> SettleSpellings(const WordTable& table) {
  std::vector<uint32_t> choice(table.words.size());
  for (std::size_t w = 0; w < table.words.size(); ++w) {
    const Word& word = table.words[w];
    choice[w] = MostVoted(word, word.whole_total > 0 ? word.whole : word.parts);
  }
  std::vector<std::vector<uint64_t>> votes(table.words.size());
  for (int round = 0; round < kVotingRounds; ++round) {
    for (std::size_t w = 0; w < table.words.size(); ++w)
      votes[w] = table.words[w].rare_parts;
    for (const IdentifierRuns& id : table.identifiers) {
      std::size_t wrong = 0;
      std::size_t wrong_at = 0;
      for (std::size_t r = id.first; r < id.first + id.size; ++r) {
        if (choice[table.runs[r].first] != table.runs[r].second) {
          ++wrong;
          wrong_at = r;
        }
      }
      if (wrong == 0) {
        for (std::size_t r = id.first; r < id.first + id.size; ++r)
          votes[table.runs[r].first][table.runs[r].second] += id.count;
      } else if (wrong == 1) {
        votes[table.runs[wrong_at].first][table.runs[wrong_at].second] += id.count;
      }
    }
    bool changed = false;
    for (std::size_t w = 0; w < table.words.size(); ++w) {
      const std::vector<uint64_t>& v = votes[w];
      if (std::all_of(v.begin(), v.end(), [](uint64_t n) { return n == 0; })) continue;
      const uint32_t best = MostVoted(table.words[w], v);
      changed |= best != choice[w];
      choice[w] = best;
    }
    if (!changed) break;
  }
  return choice;
}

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
  pascal::LexState state = pascal::LexState::kCode;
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

bool WordLearner::BuildDictionary(const kase::WordLists* base, kase::WordLists& out) const {
  const WordTable table = CountWords(identifiers_);
  const std::vector<uint32_t> choice = SettleSpellings(table);
  struct Candidate {
    const std::string* spelling;
    uint64_t score;
  };
  std::array<std::vector<Candidate>, kase::kLongestWord + 1> by_length;
  for (std::size_t w = 0; w < table.words.size(); ++w) {
    const Word& word = table.words[w];
    by_length[word.spellings[choice[w]].size()].push_back(
        {&word.spellings[choice[w]], word.whole_total + word.part_total});
  }

  kase::WordBatch batch;
  std::array<int, kase::kLongestWord + 1> room;
  room.fill(kase::kListLimit);
  // The base's words first, so a learnt spelling of the same word cannot replace theirs.
  if (base != nullptr) {
    for (int length = kase::kShortestWord; length <= kase::kLongestWord; ++length) {
      const kase::WordList& list = (*base)[length];
      room[length] -= list.count;
    }
  }
  for (int length = kase::kShortestWord; length <= kase::kLongestWord; ++length) {
    std::vector<Candidate>& candidates = by_length[length];
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      return a.score != b.score ? a.score > b.score : *a.spelling < *b.spelling;
    });
    const kase::WordList* base_list = base != nullptr ? &(*base)[length] : nullptr;
    int taken = 0;
    for (const Candidate& candidate : candidates) {
      if (taken >= room[length]) break;
      if (base_list != nullptr && base_list->count > 0) {
        kase::WordItem* probe = kase::NewWordItem(*candidate.spelling);
        if (probe == nullptr) return false;
        const bool known = kase::FindWord(*base_list, probe).found;
        kase::FreeWordItem(probe);
        if (known) continue;
      }
      batch.Add(*candidate.spelling);
      ++taken;
    }
    if (base_list != nullptr)
      for (int i = 0; i < base_list->count; ++i)
        batch.Add(kase::ItemWord(kase::WordAt(*base_list, i)));
  }
  out.ResetWordLists();
  if (out.AddWordsInBulk(batch) != kase::AddResult::kAdded) return false;
  out.UpdateLongestLength();
  return true;
}

}  // namespace recase
