#include "recase/settings.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace recase {
namespace {

namespace fs = std::filesystem;

// A private tree laid out as an installed one (usr/bin, usr/lib/casewright) plus a folder on
// PATH, with the current directory at its top while a test runs.
class FindSettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/recase-settings-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ + "/usr/bin");
    fs::create_directories(dir_ + "/usr/lib/casewright");
    fs::create_directories(dir_ + "/path");
    before_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(before_);
    fs::remove_all(dir_);
  }
  void Put(const std::string& name) const { std::ofstream(dir_ + "/" + name) << "x\r\n"; }
  std::optional<std::string> Find(const std::string& name) const {
    return FindSettingsFile(name, dir_ + "/path", dir_ + "/usr/bin/");
  }

  std::string dir_;
  fs::path before_;
};

TEST_F(FindSettingsFileTest, TheInstalledDataFolderComesAfterEverythingElse) {
  Put("usr/lib/casewright/words");
  EXPECT_EQ(Find("words"), dir_ + "/usr/bin/../lib/casewright/words");
  EXPECT_EQ(Find("WORDS"), dir_ + "/usr/bin/../lib/casewright/words");  // any case, as elsewhere
  Put("usr/bin/words");
  EXPECT_EQ(Find("words"), dir_ + "/usr/bin/words");
  Put("path/words");
  EXPECT_EQ(Find("words"), dir_ + "/path/words");
  Put("words");
  EXPECT_EQ(Find("words"), "words");
}

// Unknown: the data folder is not taken relative to the current directory instead.
TEST_F(FindSettingsFileTest, NothingBesideAnUnknownOwnFolder) {
  Put("usr/lib/casewright/words");
  fs::current_path(dir_ + "/usr/bin");
  EXPECT_EQ(FindSettingsFile("words", dir_ + "/path", ""), std::nullopt);
  EXPECT_EQ(Find("KASE.CFG"), std::nullopt);
}

}  // namespace
}  // namespace recase
