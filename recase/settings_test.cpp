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
// PATH and a home with the user's own folder, with the current directory at its top while a
// test runs.
class FindSettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/recase-settings-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ + "/usr/bin");
    fs::create_directories(dir_ + "/usr/lib/casewright");
    fs::create_directories(dir_ + "/path");
    fs::create_directories(dir_ + "/home/.config/casewright");
    before_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(before_);
    fs::remove_all(dir_);
  }
  void Put(const std::string& name) const { std::ofstream(dir_ + "/" + name) << "x\r\n"; }
  std::optional<std::string> Find(const std::string& name) const {
    return FindSettingsFile(name, dir_ + "/path", dir_ + "/usr/bin/", Personal());
  }
  std::string Personal() const { return dir_ + "/home/.config/casewright/"; }

  std::string dir_;
  fs::path before_;
};

TEST_F(FindSettingsFileTest, TheInstalledDataFolderComesAfterEverythingElse) {
  Put("usr/lib/casewright/words");
  Put("usr/lib/casewright/KASE.CFG");
  EXPECT_EQ(Find("words"), dir_ + "/usr/bin/../lib/casewright/words");
  EXPECT_EQ(Find("WORDS"), dir_ + "/usr/bin/../lib/casewright/words");  // any case, as elsewhere
  EXPECT_EQ(Find("KASE.CFG"), dir_ + "/usr/bin/../lib/casewright/KASE.CFG");
  // The user's own folder comes before the installed one, for both files.
  Put("home/.config/casewright/words");
  Put("home/.config/casewright/kase.cfg");
  EXPECT_EQ(Find("words"), Personal() + "words");
  EXPECT_EQ(Find("KASE.CFG"), Personal() + "kase.cfg");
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
  EXPECT_EQ(FindSettingsFile("words", dir_ + "/path", "", ""), std::nullopt);
  EXPECT_EQ(Find("KASE.CFG"), std::nullopt);
  // The user's own folder does not depend on where recase is.
  Put("home/.config/casewright/words");
  EXPECT_EQ(FindSettingsFile("words", dir_ + "/path", "", Personal()), Personal() + "words");
}

TEST(PersonalWordsInsteadTest, OnlyTheInstalledDefaultIsWrittenElsewhere) {
  struct Case {
    const char *found, *own, *personal, *expected;
  };
  const Case cases[] = {
      {"/u/bin/../lib/casewright/words", "/u/bin/", "/h/.config/casewright/",
       "/h/.config/casewright/words"},
      {"/u/bin/../lib/casewright/WORDS", "/u/bin/", "/h/.config/casewright/",
       "/h/.config/casewright/words"},  // found in another case: still the default
      {"/u/bin/words", "/u/bin/", "/h/.config/casewright/", ""},
      {"words", "/u/bin/", "/h/.config/casewright/", ""},
      {"/h/.config/casewright/words", "/u/bin/", "/h/.config/casewright/", ""},
      {"/u/bin/../lib/casewright/x/words", "/u/bin/", "/h/.config/casewright/", ""},
      {"/u/bin/../lib/casewright/words", "/u/bin/", "", ""},  // no home: as before
      {"/u/bin/../lib/casewright/words", "", "/h/.config/casewright/", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PersonalWordsInstead(c.found, c.own, c.personal), c.expected) << c.found;
}

}  // namespace
}  // namespace recase
