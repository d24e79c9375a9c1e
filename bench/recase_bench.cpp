// The cost of re-casing real Pascal code: identifiers in mode D (dictionary) against mode C
// (capitalise, one table look-up per letter), on the same lines in one run; and the worst case,
// a 255-letter identifier against the largest dictionary the word lists can hold.
//
// usage: recase_bench --source=DIR --words=FILE [benchmark flags]
//   DIR: a Pascal source tree (every .pas, .pp and .inc in it is read)
//   FILE: the dictionary, one word per line

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "casing/dictionary/word_lists.h"
#include "casing/recasing/dictionary_matching.h"
#include "casing/recasing/recase_line.h"
#include "casing/text.h"
#include "pascal/pascal_tokenizer.h"

namespace kase {
namespace {

constexpr uint8_t kIdentifier = static_cast<uint8_t>(pascal::SyntaxClass::kIdentifier);

struct Line {
  std::vector<uint8_t> text;
  std::vector<uint8_t> classes;
};

std::vector<Line> ReadSourceLines(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".pas" || ext == ".pp" || ext == ".inc"))
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<Line> lines;
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    pascal::LexState state = pascal::LexState::kCode;
    std::string raw;
    while (std::getline(in, raw)) {
      if (!raw.empty() && raw.back() == '\r') raw.pop_back();
      if (raw.size() > Text::kMaxLength) raw.resize(Text::kMaxLength);
      Line line;
      line.text.assign(raw.begin(), raw.end());
      line.classes.resize(raw.size());
      state = pascal::TokenizeLine(raw, state, line.classes, pascal::ReservedWords::kObjectPascal);
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

// Fills `lists` from `words` in one go; false when a list would overflow.
bool FillLists(WordLists& lists, const std::vector<std::string>& words) {
  WordBatch batch;
  for (const std::string& word : words)
    if (IsWord(word)) batch.Add(word);
  return lists.AddWordsInBulk(batch) == AddResult::kAdded;
}

std::vector<std::string> ReadWords(const std::string& path) {
  std::vector<std::string> words;
  std::ifstream in(path);
  std::string word;
  while (std::getline(in, word)) {
    if (!word.empty() && word.back() == '\r') word.pop_back();  // word files end lines in CR LF
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

std::string RandomLetters(std::mt19937& rng, int length) {
  std::uniform_int_distribution<int> letter(0, 25);
  std::bernoulli_distribution upper(0.3);
  std::string s;
  for (int i = 0; i < length; ++i)
    s += static_cast<char>((upper(rng) ? 'A' : 'a') + letter(rng));
  return s;
}

// The largest dictionary: all 676 two-letter words and 16380 different words of every length
// from 3 to 64, in mixed case.
std::vector<std::string> LargestDictionary() {
  std::mt19937 rng(1991);
  std::vector<std::string> words;
  for (char a = 'a'; a <= 'z'; ++a)
    for (char b = 'a'; b <= 'z'; ++b)
      words.push_back({static_cast<char>(a - 32), b});
  for (int length = 3; length <= kLongestWord; ++length) {
    std::unordered_set<std::string> seen;
    while (static_cast<int>(seen.size()) < kListLimit) {
      std::string word = RandomLetters(rng, length);
      std::string lowered = word;
      for (char& c : lowered)
        c = static_cast<char>(LowerTable(static_cast<uint8_t>(c)));
      if (seen.insert(lowered).second) words.push_back(word);
    }
  }
  return words;
}

ClassModeTable IdentifierMode(CaseMode mode) {
  ClassModeTable modes = kInitialClassModes;
  modes[kIdentifier] = mode;
  return modes;
}

// Re-cases every line once per iteration, in place: re-casing its own output does the same work.
void RecaseLines(benchmark::State& state, std::vector<Line> lines, const ClassModeTable& modes,
                 const WordLists& words) {
  MatchScratch scratch;
  for (auto _ : state) {
    for (Line& line : lines) {
      RecaseLineText(line.text, line.classes, static_cast<int16_t>(line.text.size()), modes, words,
                     scratch);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
  state.counters["ns_per_line"] = benchmark::Counter(
      static_cast<double>(lines.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Keeps each benchmark's CPU time per iteration, in nanoseconds, for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration)
        ns_per_iteration[run.benchmark_name()] =
            run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
  }
  std::map<std::string, double> ns_per_iteration;
};

std::string FlagValue(int argc, char** argv, std::string_view flag) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with(flag) && arg.size() > flag.size() && arg[flag.size()] == '=')
      return std::string(arg.substr(flag.size() + 1));
  }
  return {};
}

int Main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string source = FlagValue(argc, argv, "--source");
  const std::string words_file = FlagValue(argc, argv, "--words");
  if (source.empty() || words_file.empty()) {
    std::fprintf(stderr, "usage: recase_bench --source=DIR --words=FILE [benchmark flags]\n");
    return 2;
  }

  const std::vector<Line> lines = ReadSourceLines(source);
  WordLists harvested;
  if (!FillLists(harvested, ReadWords(words_file))) {
    std::fprintf(stderr, "recase_bench: %s does not fit the word lists\n", words_file.c_str());
    return 1;
  }
  WordLists largest;
  if (!FillLists(largest, LargestDictionary())) {
    std::fprintf(stderr, "recase_bench: the largest dictionary does not fit the word lists\n");
    return 1;
  }
  std::mt19937 rng(255);
  std::string identifier = RandomLetters(rng, 255);
  const std::vector<Line> worst = {{std::vector<uint8_t>(identifier.begin(), identifier.end()),
                                    std::vector<uint8_t>(identifier.size(), kIdentifier)}};

  benchmark::RegisterBenchmark("lines/mode_C", [&](benchmark::State& state) {
    RecaseLines(state, lines, IdentifierMode(CaseMode::kCapitalise), harvested);
  });
  benchmark::RegisterBenchmark("lines/mode_D", [&](benchmark::State& state) {
    RecaseLines(state, lines, IdentifierMode(CaseMode::kDictionary), harvested);
  });
  benchmark::RegisterBenchmark("worst_255_letters/mode_C", [&](benchmark::State& state) {
    RecaseLines(state, worst, IdentifierMode(CaseMode::kCapitalise), largest);
  });
  benchmark::RegisterBenchmark("worst_255_letters/mode_D", [&](benchmark::State& state) {
    RecaseLines(state, worst, IdentifierMode(CaseMode::kDictionary), largest);
  });

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto& ns = reporter.ns_per_iteration;
  if (ns.count("lines/mode_C") && ns.count("lines/mode_D")) {
    const double c = ns["lines/mode_C"] / static_cast<double>(lines.size());
    const double d = ns["lines/mode_D"] / static_cast<double>(lines.size());
    std::printf("\nsource lines: %zu (%s); dictionary: %d words (%s)\n", lines.size(),
                source.c_str(), harvested.TotalWords(), words_file.c_str());
    std::printf("per line: mode D %.1f ns, mode C %.1f ns\n", d, c);
    std::printf("RATIO mode D / mode C per line: %.2f (target: at most 20) %s\n", d / c,
                d / c <= 20 ? "MET" : "MISSED");
  }
  if (ns.count("worst_255_letters/mode_C") && ns.count("worst_255_letters/mode_D")) {
    const double c = ns["worst_255_letters/mode_C"];
    const double d = ns["worst_255_letters/mode_D"];
    std::printf("\nworst case: one 255-letter identifier, dictionary of %d words\n",
                largest.TotalWords());
    std::printf("WORST CASE per call: mode D %.1f us, mode C %.1f ns, ratio %.0f\n", d / 1e3, c,
                d / c);
  }
  return 0;
}

}  // namespace
}  // namespace kase

int main(int argc, char** argv) {
  return kase::Main(argc, argv);
}
