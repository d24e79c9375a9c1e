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

void AddCount(std::vector<std::pair<std::string, uint32_t>>& list, std::string_view spelling,
              uint32_t times) {
  for (auto& [known, count] : list) {
    if (known == spelling) {
      count += times;
      return;
    }
  }
  list.emplace_back(std::string(spelling), times);
}

// The most frequent spelling, ties to the one first in byte order; and the total count.
std::pair<const std::string*, uint64_t> Favourite(
    const std::vector<std::pair<std::string, uint32_t>>& list) {
  const std::string* best = nullptr;
  uint32_t best_count = 0;
  uint64_t total = 0;
  for (const auto& [spelling, count] : list) {
    total += count;
    if (best == nullptr || count > best_count || (count == best_count && spelling < *best)) {
      best = &spelling;
      best_count = count;
    }
  }
  return {best, total};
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

void WordLearner::Count(std::string_view spelling, bool whole, uint32_t times) {
  Spellings& entry = words_[Lowered(spelling)];
  AddCount(whole ? entry.whole : entry.parts, spelling, times);
}

void WordLearner::AddIdentifier(std::string_view identifier) {
  std::size_t i = 0;
  while (i < identifier.size()) {
    if (!kase::IsAsciiLetter(static_cast<uint8_t>(identifier[i]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < identifier.size() && kase::IsAsciiLetter(static_cast<uint8_t>(identifier[end])))
      ++end;
    const std::string_view run = identifier.substr(i, end - i);
    if (run.size() >= kase::kShortestWord && run.size() <= kase::kLongestWord) Count(run, true);
    const std::vector<std::string_view> parts = CapitalisedParts(run);
    if (parts.size() > 1) {
      for (std::string_view part : parts)
        if (part.size() >= kase::kShortestWord && part.size() <= kase::kLongestWord)
          Count(part, false);
    }
    i = end;
  }
}

void WordLearner::AddSource(std::string_view text) {
  pascal::LexState state = pascal::LexState::kCode;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(begin, end - begin);
    IdentifierCollector collector(line);
    state = pascal::TokenizeLine(line, state, collector, reserved_);
    for (std::string_view identifier : collector.identifiers)
      AddIdentifier(identifier);
    begin = end + 1;
  }
}

void WordLearner::Merge(const WordLearner& other) {
  for (const auto& [lowered, spellings] : other.words_) {
    for (const auto& [spelling, count] : spellings.whole)
      Count(spelling, true, count);
    for (const auto& [spelling, count] : spellings.parts)
      Count(spelling, false, count);
  }
}

bool WordLearner::BuildDictionary(const kase::WordLists* base, kase::WordLists& out) const {
  struct Candidate {
    const std::string* spelling;
    uint64_t score;
  };
  std::array<std::vector<Candidate>, kase::kLongestWord + 1> by_length;
  for (const auto& [lowered, spellings] : words_) {
    const auto whole = Favourite(spellings.whole);
    const auto part = Favourite(spellings.parts);
    const std::string* spelling = whole.first != nullptr ? whole.first : part.first;
    by_length[lowered.size()].push_back({spelling, whole.second + part.second});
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
