// The engine's own time for the lines the language-server benchmark types on: one RecaseLine of
// recase's text engine (tokenizer and kase's line walk) per line, each line with the blank that
// the scripted client types at its end, and kase's line walk alone on the same classes.
//
// usage: lsp_recase_line_bench --words=FILE --source=FILE --first=N --count=N [benchmark flags]

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "casing/dictionary/word_lists.h"
#include "casing/recasing/recase_line.h"
#include "recase/recase_text.h"
#include "recase/settings.h"

namespace {

struct Inputs {
  kase::WordLists words;
  std::vector<std::string> lines;  // the measured lines, a blank typed at each end
  std::vector<pascal::LexState> states;
};

Inputs& TheInputs() {
  static Inputs inputs;
  return inputs;
}

std::string Flag(int& argc, char** argv, std::string_view name) {
  std::string value;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.substr(0, name.size() + 3) == "--" + std::string(name) + "=")
      value = std::string(arg.substr(name.size() + 3));
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  return value;
}

void BM_TextRecaserRecaseLine(benchmark::State& state) {
  Inputs& in = TheInputs();
  recase::RecaseSettings settings;
  settings.words = &in.words;
  recase::TextRecaser recaser(settings);
  std::string line;
  std::size_t i = 0;
  for (auto _ : state) {
    line = in.lines[i];
    recaser.RecaseLine({reinterpret_cast<uint8_t*>(line.data()), line.size()}, in.states[i]);
    benchmark::DoNotOptimize(line.data());
    i = (i + 1) % in.lines.size();
  }
}
BENCHMARK(BM_TextRecaserRecaseLine)->Unit(benchmark::kMicrosecond);

void BM_KaseLineWalk(benchmark::State& state) {
  Inputs& in = TheInputs();
  std::vector<std::vector<uint8_t>> classes;
  for (std::size_t i = 0; i < in.lines.size(); ++i) {
    classes.emplace_back(in.lines[i].size());
    pascal::TokenizeLine(in.lines[i], in.states[i], classes.back(),
                         pascal::ReservedWords::kObjectPascal);
  }
  kase::MatchScratch scratch;
  std::string line;
  std::size_t i = 0;
  for (auto _ : state) {
    line = in.lines[i];
    kase::RecaseLineText({reinterpret_cast<uint8_t*>(line.data()), line.size()}, classes[i],
                         static_cast<int16_t>(line.size()), kase::kInitialClassModes, in.words,
                         scratch);
    benchmark::DoNotOptimize(line.data());
    i = (i + 1) % in.lines.size();
  }
}
BENCHMARK(BM_KaseLineWalk)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  std::string words = Flag(argc, argv, "words");
  std::string source = Flag(argc, argv, "source");
  int first = std::atoi(Flag(argc, argv, "first").c_str());
  int count = std::atoi(Flag(argc, argv, "count").c_str());
  Inputs& in = TheInputs();
  if (std::string error = recase::LoadDictionary(words, in.words); !error.empty()) {
    std::fprintf(stderr, "%s: %s\n", words.c_str(), error.c_str());
    return 1;
  }
  std::ifstream file(source);
  std::vector<std::string> all;
  for (std::string line; std::getline(file, line);)
    all.push_back(line);
  if (count <= 0 || first < 0 || static_cast<std::size_t>(first + count) > all.size()) {
    std::fprintf(stderr, "usage: lsp_recase_line_bench --words=F --source=F --first=N --count=N\n");
    return 1;
  }
  pascal::LexState state = pascal::LexState::kCode;
  std::vector<uint8_t> classes;
  for (int i = 0; i < first + count; ++i) {
    if (i >= first) {
      in.lines.push_back(all[i] + " ");
      in.states.push_back(state);
    }
    classes.resize(all[i].size());
    state = pascal::TokenizeLine(all[i], state, classes, pascal::ReservedWords::kObjectPascal);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
