// The cost of re-casing real Pascal code: identifiers in mode D (dictionary) against mode C
// (capitalise, one table look-up per letter), on the same lines in one run, with a dictionary
// harvested from Pascal code and with the largest dictionary the word lists can hold; and the
// worst case, a 255-letter identifier against that largest dictionary.
//
// usage: recase_bench --source=DIR --words=FILE --largest=FILE [--count=NAME] [benchmark flags]
//   DIR: a Pascal source tree (every .pas, .pp and .inc in it is read)
//   FILE: a dictionary, one word per line (--largest: the one bench/make_words.py writes)
//   NAME: instead of timing, re-case the lines of one benchmark (e.g. lines/mode_D) once, in
//     CountedPass, for an instruction count under callgrind (--toggle-collect='*CountedPass*')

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

// One pass of RecaseLines without the timing, kept out of line so that callgrind can count it
// alone.
[[gnu::noinline]] void CountedPass(std::vector<Line>& lines, const ClassModeTable& modes,
                                   const WordLists& words, MatchScratch& scratch) {
  for (Line& line : lines)
    RecaseLineText(line.text, line.classes, static_cast<int16_t>(line.text.size()), modes, words,
                   scratch);
}

// Keeps each benchmark's CPU time per iteration, in nanoseconds, for the ratio lines: the
// median of its repetitions (run them interleaved, so that a change in the machine's load
// falls on mode C and mode D alike).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration)
        repetitions_[run.run_name.function_name].push_back(
            run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit));
  }
  std::map<std::string, double> Medians() {
    std::map<std::string, double> medians;
    for (auto& [name, times] : repetitions_) {
      std::sort(times.begin(), times.end());
      const std::size_t n = times.size();
      medians[name] = n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    }
    return medians;
  }

 private:
  std::map<std::string, std::vector<double>> repetitions_;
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
  const std::string largest_file = FlagValue(argc, argv, "--largest");
  if (source.empty() || words_file.empty() || largest_file.empty()) {
    std::fprintf(stderr,
                 "usage: recase_bench --source=DIR --words=FILE --largest=FILE "
                 "[benchmark flags]\n");
    return 2;
  }

  const std::vector<Line> lines = ReadSourceLines(source);
  WordLists harvested;
  if (!FillLists(harvested, ReadWords(words_file))) {
    std::fprintf(stderr, "recase_bench: %s does not fit the word lists\n", words_file.c_str());
    return 1;
  }
  WordLists largest;
  if (!FillLists(largest, ReadWords(largest_file))) {
    std::fprintf(stderr, "recase_bench: %s does not fit the word lists\n", largest_file.c_str());
    return 1;
  }
  std::mt19937 rng(255);
  std::string identifier = RandomLetters(rng, 255);
  const std::vector<Line> worst = {{std::vector<uint8_t>(identifier.begin(), identifier.end()),
                                    std::vector<uint8_t>(identifier.size(), kIdentifier)}};

  struct Case {
    const char* name;
    const std::vector<Line>& lines;
    CaseMode mode;
    const WordLists& words;
  };
  const Case cases[] = {
      {"lines/mode_C", lines, CaseMode::kCapitalise, harvested},
      {"lines/mode_D", lines, CaseMode::kDictionary, harvested},
      {"lines/mode_D_largest", lines, CaseMode::kDictionary, largest},
      {"worst_255_letters/mode_C", worst, CaseMode::kCapitalise, largest},
      {"worst_255_letters/mode_D", worst, CaseMode::kDictionary, largest},
  };
  const std::string counted = FlagValue(argc, argv, "--count");
  if (!counted.empty()) {
    for (const Case& c : cases) {
      if (counted != c.name) continue;
      std::vector<Line> copy = c.lines;
      MatchScratch scratch;
      CountedPass(copy, IdentifierMode(c.mode), c.words, scratch);
      return 0;
    }
    std::fprintf(stderr, "recase_bench: no benchmark %s\n", counted.c_str());
    return 2;
  }
  for (const Case& c : cases) {
    benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& state) {
      RecaseLines(state, c.lines, IdentifierMode(c.mode), c.words);
    });
  }

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::map<std::string, double> ns = reporter.Medians();
  constexpr double kRatioTarget = 3;
  constexpr double kWorstTargetUs = 300;
  auto per_line = [&](const char* name) { return ns[name] / static_cast<double>(lines.size()); };
  if (ns.count("lines/mode_C")) {
    const double c = per_line("lines/mode_C");
    std::printf("\nsource lines: %zu (%s)\n", lines.size(), source.c_str());
    std::printf("per line: mode C %.1f ns\n", c);
    struct Dictionary {
      const char* benchmark;
      const WordLists& words;
      const std::string& file;
    };
    for (const Dictionary& d : {Dictionary{"lines/mode_D", harvested, words_file},
                                Dictionary{"lines/mode_D_largest", largest, largest_file}}) {
      if (!ns.count(d.benchmark)) continue;
      const double ratio = per_line(d.benchmark) / c;
      std::printf(
          "TARGET mode D / mode C per line, dictionary of %d words (%s): %.2f (target \u2264 %.0f) "
          "%s; mode D %.1f ns\n",
          d.words.TotalWords(), d.file.c_str(), ratio, kRatioTarget,
          ratio <= kRatioTarget ? "MET" : "MISSED", per_line(d.benchmark));
    }
  }
  if (ns.count("worst_255_letters/mode_C") && ns.count("worst_255_letters/mode_D")) {
    const double c = ns["worst_255_letters/mode_C"];
    const double d = ns["worst_255_letters/mode_D"];
    std::printf(
        "TARGET worst case, one 255-letter identifier, dictionary of %d words, mode D per call: "
        "%.1f us (target \u2264 %.0f us) %s; mode C %.1f ns\n",
        largest.TotalWords(), d / 1e3, kWorstTargetUs, d / 1e3 <= kWorstTargetUs ? "MET" : "MISSED",
        c);
  }
  return 0;
}

}  // namespace
}  // namespace kase

int main(int argc, char** argv) {
  return kase::Main(argc, argv);
}
