// Prepares and scores the recase measures on a real Pascal source tree, with the project's one
// tokenizer.
//
//   recase_corpus harvest DIR OUT
//       the mixed-case identifiers of DIR (letters only, 2 to 64) as a word file (CR LF)
//   recase_corpus split DIR LEARN TEST
//       the Pascal files of DIR split 4 to 1 by a hash of their path: LEARN gets links to the
//       larger part, TEST copies of the smaller part with every identifier in lower case
//   recase_corpus score DIR LEARNT CAPITALISED
//       for the smaller part: identifier occurrences that come back exactly as written in
//       LEARNT (recase with the learnt dictionary) and CAPITALISED (recase with identifiers in
//       mode C), and for a list of whole identifiers from the larger part, each in its most
//       frequent spelling (unknown ones left in lower case)

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pascal/pascal_tokenizer.h"

namespace {

namespace fs = std::filesystem;
using pascal::ReservedWords;

constexpr ReservedWords kDialect = ReservedWords::kObjectPascal;

bool IsPascalFile(const fs::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* known : {".pas", ".pp", ".p", ".inc", ".lpr", ".dpr", ".dpk"})
    if (ext == known) return true;
  return false;
}

std::vector<fs::path> PascalFiles(const fs::path& root) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file() && IsPascalFile(entry.path())) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteAll(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// FNV-1a of the path inside the tree: the same split on every machine.
uint64_t PathHash(std::string_view relative) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : relative) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

bool InSmallerPart(const fs::path& root, const fs::path& file) {
  return PathHash(fs::relative(file, root).string()) % 5 == 0;
}

struct Identifier {
  std::size_t offset;
  std::size_t length;
};

class IdentifierSink : public pascal::TokenSink {
 public:
  IdentifierSink(std::size_t line_offset, std::vector<Identifier>& out)
      : line_offset_(line_offset), out_(out) {}
  void Add(const pascal::Token& token) override {
    if (token.syntax_class == pascal::SyntaxClass::kIdentifier)
      out_.push_back({line_offset_ + token.begin, token.end - token.begin});
  }

 private:
  std::size_t line_offset_;
  std::vector<Identifier>& out_;
};

// The identifiers of a text, by their place in it; lines end at LF, CR LF or CR.
std::vector<Identifier> Identifiers(std::string_view text) {
  std::vector<Identifier> found;
  pascal::LexState state = pascal::LexState::kCode;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) end = text.size();
    IdentifierSink sink(begin, found);
    state = pascal::TokenizeLine(text.substr(begin, end - begin), state, sink, kDialect);
    begin = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return found;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool IsMixedCaseWord(std::string_view s) {
  if (s.size() < 2 || s.size() > 64) return false;
  bool upper = false;
  bool lower = false;
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') {
      upper = true;
    } else if (c >= 'a' && c <= 'z') {
      lower = true;
    } else {
      return false;
    }
  }
  return upper && lower;
}

int Harvest(const fs::path& root, const fs::path& out_path) {
  std::set<std::string> words;
  for (const fs::path& file : PascalFiles(root)) {
    const std::string text = ReadAll(file);
    for (const Identifier& id : Identifiers(text)) {
      std::string_view word(text.data() + id.offset, id.length);
      if (IsMixedCaseWord(word)) words.emplace(word);
    }
  }
  std::string bytes;
  for (const std::string& word : words)
    bytes += word + "\r\n";
  if (!WriteAll(out_path, bytes)) return 1;
  std::printf("%zu words from %s\n", words.size(), root.c_str());
  return 0;
}

int Split(const fs::path& root, const fs::path& learn, const fs::path& test) {
  std::size_t learn_files = 0;
  std::size_t test_files = 0;
  std::size_t identifiers = 0;
  for (const fs::path& file : PascalFiles(root)) {
    const fs::path relative = fs::relative(file, root);
    if (!InSmallerPart(root, file)) {
      fs::create_directories((learn / relative).parent_path());
      fs::create_symlink(fs::absolute(file), learn / relative);
      ++learn_files;
      continue;
    }
    std::string text = ReadAll(file);
    for (const Identifier& id : Identifiers(text)) {
      for (std::size_t i = id.offset; i < id.offset + id.length; ++i)
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] + 32);
      ++identifiers;
    }
    if (!WriteAll(test / relative, text)) return 1;
    ++test_files;
  }
  std::printf("split of %s: %zu files to learn from, %zu to restore (%zu identifiers)\n",
              root.c_str(), learn_files, test_files, identifiers);
  return 0;
}

// Identifier occurrences, and how many of them each way restores.
struct Tally {
  std::size_t total = 0;
  std::size_t learnt = 0;
  std::size_t list = 0;
  std::size_t capitals = 0;
  Tally& operator+=(const Tally& other) {
    total += other.total;
    learnt += other.learnt;
    list += other.list;
    capitals += other.capitals;
    return *this;
  }
  double Percent(std::size_t n) const { return 100.0 * static_cast<double>(n) / total; }
};

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// True when a letter of the identifier has no letter on either side.
bool HasLoneLetter(std::string_view identifier) {
  for (std::size_t i = 0; i < identifier.size(); ++i) {
    if (!IsLetter(identifier[i])) continue;
    const bool before = i > 0 && IsLetter(identifier[i - 1]);
    const bool after = i + 1 < identifier.size() && IsLetter(identifier[i + 1]);
    if (!before && !after) return true;
  }
  return false;
}

int Score(const fs::path& root, const fs::path& learnt, const fs::path& capitalised) {
  // Baseline (a): every whole identifier of the larger part in its most frequent spelling.
  std::unordered_map<std::string, std::map<std::string, std::size_t>> spellings;
  std::vector<fs::path> smaller;
  for (const fs::path& file : PascalFiles(root)) {
    if (InSmallerPart(root, file)) {
      smaller.push_back(file);
      continue;
    }
    const std::string text = ReadAll(file);
    for (const Identifier& id : Identifiers(text)) {
      std::string_view word(text.data() + id.offset, id.length);
      ++spellings[Lower(word)][std::string(word)];
    }
  }
  std::unordered_map<std::string, std::string> favourite;
  for (const auto& [lowered, counts] : spellings) {
    auto best = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
      return a.second < b.second;  // ties: the first in byte order
    });
    favourite[lowered] = best->first;
  }

  // Split by whether the identifier holds a letter standing alone (`i`, `x1`, `size_t`): kase
  // upper-cases such a letter without looking at the dictionary, so no choice of words restores
  // it when it is written in lower case.
  Tally all;
  std::array<Tally, 2> by_lone_letter;  // [0] without one, [1] with one
  for (const fs::path& file : smaller) {
    const fs::path relative = fs::relative(file, root);
    const std::string original = ReadAll(file);
    const std::string learnt_text = ReadAll(learnt / relative);
    const std::string capital_text = ReadAll(capitalised / relative);
    if (learnt_text.size() != original.size() || capital_text.size() != original.size()) {
      std::fprintf(stderr, "recase_corpus: %s was not restored byte for byte\n", file.c_str());
      return 1;
    }
    for (const Identifier& id : Identifiers(original)) {
      const std::string_view written(original.data() + id.offset, id.length);
      const std::string lowered = Lower(written);
      auto known = favourite.find(lowered);
      Tally one;
      one.total = 1;
      one.learnt = learnt_text.compare(id.offset, id.length, written) == 0;
      one.capitals = capital_text.compare(id.offset, id.length, written) == 0;
      one.list = (known != favourite.end() ? known->second : lowered) == written;
      all += one;
      by_lone_letter[HasLoneLetter(written) ? 1 : 0] += one;
    }
  }
  std::printf("identifier occurrences to restore: %zu in %zu files\n", all.total, smaller.size());
  std::printf("  recase, learnt dictionary:          %8zu  %5.1f%%\n", all.learnt,
              all.Percent(all.learnt));
  std::printf("  (a) whole identifiers, most frequent: %6zu  %5.1f%%\n", all.list,
              all.Percent(all.list));
  std::printf("  (b) every identifier capitalised:     %6zu  %5.1f%%\n", all.capitals,
              all.Percent(all.capitals));
  const char* groups[] = {"without a letter standing alone", "with a letter standing alone"};
  for (int g = 0; g < 2; ++g) {
    const Tally& t = by_lone_letter[g];
    std::printf("  %s (%zu): learnt %zu, (a) %zu, (b) %zu; learnt / (a) %.3f\n", groups[g], t.total,
                t.learnt, t.list, t.capitals,
                static_cast<double>(t.learnt) / static_cast<double>(t.list));
  }
  std::printf("ACCURACY learnt / (a): %.3f (target: at least 1) %s\n",
              static_cast<double>(all.learnt) / static_cast<double>(all.list),
              all.learnt >= all.list ? "MET" : "MISSED");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "harvest") return Harvest(args[1], args[2]);
  if (args.size() == 4 && args[0] == "split") return Split(args[1], args[2], args[3]);
  if (args.size() == 4 && args[0] == "score") return Score(args[1], args[2], args[3]);
  std::fprintf(stderr,
               "usage: recase_corpus harvest DIR OUT | split DIR LEARN TEST |\n"
               "       score DIR LEARNT CAPITALISED\n");
  return 2;
}
