// recase --learn run as a program on real code: the dictionary it writes does not depend on the
// number of threads, on the order the paths are named in, nor on the order the files are found.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RecaseLearnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/recase-learn-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs recase in the test's directory; the words it writes to `output`.
  std::string Learn(const std::vector<std::string>& args, const std::string& output) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(127);
      std::vector<std::string> all = {RECASE_PROGRAM, "--learn", "-q", "-o", output};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& arg : all)
        argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(RECASE_PROGRAM, argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "recase status " << status;
    return FileText(dir_ + "/" + output);
  }

  std::string dir_;
};

TEST_F(RecaseLearnTest, TheSameDictionaryForAnyThreadsAndAnyOrderOfPathsAndFiles) {
  const fs::path folder = std::string(PASCAL_SOURCE_TREE) + "/rtl/inc";
  if (!fs::exists(folder)) GTEST_SKIP() << folder << " is missing (package fpc-source-3.2.2)";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  // Two trees of the same files: in the second the folders' names sort the other way round and
  // so do the files' within them, so a walk meets every file in another order.
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = files[i].filename().string();
    const std::string half = i % 2 == 0 ? "even" : "odd";
    const std::string reversed = std::to_string(100000 - i) + "_" + name;
    fs::create_directories(dir_ + "/one/" + half);
    fs::create_directories(dir_ + "/two/" + (i % 2 == 0 ? "z" : "a"));
    fs::copy_file(files[i], dir_ + "/one/" + half + "/" + name);
    fs::copy_file(files[i], dir_ + "/two/" + (i % 2 == 0 ? "z/" : "a/") + reversed);
  }
  const std::string expected = Learn({"-j", "1", "one"}, "words.1");
  EXPECT_GT(std::count(expected.begin(), expected.end(), '\n'), 1000);
  EXPECT_EQ(Learn({"-j", "2", "one"}, "words.2"), expected);
  EXPECT_EQ(Learn({"-j", "2", "two"}, "words.3"), expected);
  EXPECT_EQ(Learn({"-j", "2", "one/odd", "one/even"}, "words.4"), expected);
  EXPECT_EQ(Learn({"-j", "3", "one/even", "one/odd"}, "words.5"), expected);
}

}  // namespace
