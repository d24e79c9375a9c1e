// The tokenizer on every Pascal file of a large real source tree (a compiler, its run-time
// library and its packages): nothing crashes, the tokens of each line follow one another and
// cover it, and the tokens joined back with the line ends give the file byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "pascal/pascal_tokenizer.h"

namespace pascal {
namespace {

namespace fs = std::filesystem;

bool IsPascalFile(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* known : {".pas", ".pp", ".p", ".inc", ".lpr", ".dpr", ".dpk"})
    if (ext == known) return true;
  return false;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Collects the tokens of one line and checks that they tile it.
class CheckingSink : public TokenSink {
 public:
  explicit CheckingSink(std::string_view line) : line_(line) {}
  void Add(const Token& token) override {
    if (token.begin != at_ || token.end <= token.begin || token.end > line_.size()) broken_ = true;
    const auto c = static_cast<int>(token.syntax_class);
    if (c < 1 || c > 8) broken_ = true;
    joined_.append(line_.substr(token.begin, token.end - token.begin));
    at_ = token.end;
  }
  bool Tiled() const { return !broken_ && at_ == line_.size(); }
  const std::string& joined() const { return joined_; }

 private:
  std::string_view line_;
  std::size_t at_ = 0;
  bool broken_ = false;
  std::string joined_;
};

struct TreeCount {
  std::size_t files = 0;
  std::size_t bad_files = 0;
  std::vector<std::string> first_bad;
};

// Splits at CR LF, LF or CR; tokenizes each line in the state the previous one left.
bool RoundTrips(const std::string& file, ReservedWords reserved) {
  std::string rebuilt;
  rebuilt.reserve(file.size());
  LexState state = LexState::kCode;
  std::size_t start = 0;
  while (start <= file.size()) {
    std::size_t end = file.find_first_of("\r\n", start);
    if (end == std::string::npos) end = file.size();
    const std::string_view line(file.data() + start, end - start);
    CheckingSink sink(line);
    const LexState next = TokenizeLine(line, state, sink, reserved);
    if (!sink.Tiled()) return false;
    state = next;
    rebuilt += sink.joined();
    if (end == file.size()) break;
    const std::size_t line_end = file.compare(end, 2, "\r\n") == 0 ? 2 : 1;
    rebuilt.append(file, end, line_end);
    start = end + line_end;
  }
  return rebuilt == file;
}

TEST(SourceTreeTest, EveryPascalFileTokenizesAndJoinsBackToItself) {
  const fs::path root = PASCAL_SOURCE_TREE;
  ASSERT_TRUE(fs::is_directory(root))
      << root << " is missing: install the Debian package fpc-source-3.2.2 (make test does)";
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file() && IsPascalFile(entry.path())) files.push_back(entry.path());
  // Two threads, each taking the next file: the tree is large.
  std::atomic<std::size_t> next{0};
  TreeCount counts[2];
  auto work = [&](TreeCount& count) {
    for (std::size_t i; (i = next++) < files.size();) {
      ++count.files;
      // The dialects differ only in which words are reserved (see the table tests).
      if (!RoundTrips(ReadAll(files[i]), ReservedWords::kObjectPascal)) {
        ++count.bad_files;
        if (count.first_bad.size() < 5) count.first_bad.push_back(files[i].string());
      }
    }
  };
  std::thread other(work, std::ref(counts[1]));
  work(counts[0]);
  other.join();
  TreeCount count = counts[0];
  count.files += counts[1].files;
  count.bad_files += counts[1].bad_files;
  count.first_bad.insert(count.first_bad.end(), counts[1].first_bad.begin(),
                         counts[1].first_bad.end());
  // The tree holds thousands of Pascal files; far fewer means it was not walked.
  EXPECT_GT(count.files, 9000u);
  EXPECT_EQ(count.bad_files, 0u) << "first: " << ::testing::PrintToString(count.first_bad);
}

}  // namespace
}  // namespace pascal
