#include "machine/dos_files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace machine {
namespace {

namespace fs = std::filesystem;

// A scratch directory with a few entries; relative DOS names start there.
class DosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dosfilesXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directory(root_ + "/Sub");
    Write("Sub/Words", "w");
    Write("cfg", "c");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }
  void Write(const std::string& name, const std::string& content) {
    std::ofstream(root_ + "/" + name) << content;
  }
  std::string Read(const std::string& host_path) {
    std::ifstream in(host_path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The root in DOS form, with a drive letter.
  std::string DosRoot() { return "C:" + DosFormOfHostPath(root_); }

  std::string root_;
  DosFiles files_{"."};
  DosFiles here() { return DosFiles(root_); }
};

TEST_F(DosFilesTest, NamesMapCaseInsensitivelyWithEitherSeparator) {
  const struct {
    const char* name;
    const char* host;
  } cases[] = {
      {"sub\\words", "/Sub/Words"},     {"SUB/WORDS", "/Sub/Words"},
      {"C:sub\\Words", "/Sub/Words"},   {"Sub\\Words", "/Sub/Words"},
      {"sub\\\\words\\", "/Sub/Words"}, {"CFG", "/cfg"},
  };
  for (const auto& c : cases) {
    HostPath p = here().Resolve(c.name);
    EXPECT_TRUE(p.ok()) << c.name;
    EXPECT_EQ(p.path, root_ + c.host) << c.name;
  }
}

TEST_F(DosFilesTest, LeadingSeparatorStartsAtTheHostRoot) {
  HostPath p = files_.Resolve(DosRoot() + "\\SUB\\WORDS");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.path, root_ + "/Sub/Words");
}

TEST_F(DosFilesTest, ExactNameWinsThenTheFirstInByteOrder) {
  Write("words", "lower");
  Write("WORDS", "upper");
  Write("Words", "mixed");
  EXPECT_EQ(here().Resolve("Words").path, root_ + "/Words");
  EXPECT_EQ(here().Resolve("words").path, root_ + "/words");
  EXPECT_EQ(here().Resolve("wORDs").path, root_ + "/WORDS");  // "WORDS" < "Words" < "words"
}

TEST_F(DosFilesTest, MissingNamesGiveFileOrPathNotFound) {
  EXPECT_EQ(here().Resolve("nothing").dos_error, kDosFileNotFound);
  EXPECT_EQ(here().Resolve("nodir\\words").dos_error, kDosPathNotFound);
  EXPECT_EQ(here().Resolve("cfg\\words").dos_error, kDosPathNotFound);  // a file is no directory
  EXPECT_FALSE(here().GetAttributes("nothing").has_value());
  EXPECT_EQ(here().OpenForReading("nothing").dos_error, kDosFileNotFound);
}

TEST_F(DosFilesTest, NamesAreUsedWhole) {
  // A name is never cut: its first characters may name another file.
  const std::string stem(75, 'a');
  Write("Sub/" + stem, "short");
  EXPECT_EQ(here().Resolve("sub\\" + stem + "BCD").dos_error, kDosFileNotFound);

  // Deep directories are reached at any length.
  std::string dos_name, host_dir = root_;
  for (int i = 0; i < 6; ++i) {
    const std::string part = std::string(60, static_cast<char>('b' + i));
    host_dir += "/" + part;
    fs::create_directory(host_dir);
    dos_name += part + "\\";
  }
  std::ofstream(host_dir + "/Words") << "deep";
  ASSERT_GT(dos_name.size(), 300u);
  HostPath deep = here().Resolve(dos_name + "words");
  ASSERT_TRUE(deep.ok());
  EXPECT_EQ(deep.path, host_dir + "/Words");
  EXPECT_EQ(Read(deep.path), "deep");
  OpenedFile created = here().CreateForWriting(dos_name + "new");
  ASSERT_TRUE(created.ok());
  EXPECT_TRUE(fs::exists(host_dir + "/new"));
}

TEST_F(DosFilesTest, NamesTheHostCannotTakeAreMissing) {
  const std::string too_long_component(300, 'x');  // past the host's limit for one name
  EXPECT_EQ(here().Resolve(too_long_component).dos_error, kDosFileNotFound);
  EXPECT_EQ(here().Resolve(too_long_component + "\\words").dos_error, kDosPathNotFound);
  EXPECT_FALSE(here().GetAttributes(too_long_component).has_value());
  EXPECT_EQ(here().CreateForWriting(too_long_component).dos_error, kDosPathNotFound);
  std::string too_long_path;
  for (int i = 0; i < 40; ++i)
    too_long_path += std::string(200, 'y') + "\\";  // past the host's limit for a path
  EXPECT_EQ(here().Resolve(too_long_path + "words").dos_error, kDosPathNotFound);
  EXPECT_EQ(here().OpenForReading(too_long_path + "words").dos_error, kDosPathNotFound);
}

TEST_F(DosFilesTest, AttributesComeFromTheModeBits) {
  const struct {
    mode_t mode;
    uint8_t attributes;
  } cases[] = {{0644, 0x00}, {0444, 0x01}, {0400, 0x01}, {0000, 0x01}, {0200, 0x00}, {0464, 0x00}};
  for (const auto& c : cases) {
    ASSERT_EQ(chmod((root_ + "/cfg").c_str(), c.mode), 0);
    EXPECT_EQ(here().GetAttributes("CFG"), c.attributes) << std::oct << c.mode;
  }
  EXPECT_EQ(here().GetAttributes("sub"), kAttrDirectory);
  EXPECT_EQ(DosAttributesOfMode(S_IFDIR | 0555), kAttrDirectory);
}

TEST_F(DosFilesTest, SettingAttributesMarksAndUnmarksReadOnly) {
  EXPECT_EQ(here().SetAttributes("cfg", kAttrReadOnly | kAttrArchive), 0);
  struct stat st;
  stat((root_ + "/cfg").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(here().GetAttributes("cfg"), kAttrReadOnly);

  EXPECT_EQ(here().SetAttributes("CFG", kAttrArchive), 0);
  stat((root_ + "/cfg").c_str(), &st);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  EXPECT_EQ(here().GetAttributes("cfg"), 0);

  EXPECT_EQ(here().SetAttributes("cfg", kAttrDirectory), kDosAccessDenied);
  EXPECT_EQ(here().SetAttributes("none", kAttrArchive), kDosFileNotFound);
}

TEST_F(DosFilesTest, CreateEmptiesAnExistingFileUnderItsOwnName) {
  OpenedFile f = here().CreateForWriting("SUB\\WORDS");
  ASSERT_TRUE(f.ok());
  ASSERT_EQ(write(f.fd.get(), "new", 3), 3);
  f.fd.Reset();
  EXPECT_EQ(Read(root_ + "/Sub/Words"), "new");
  EXPECT_FALSE(fs::exists(root_ + "/Sub/WORDS"));
}

TEST_F(DosFilesTest, CreateUsesTheNameAsWrittenForANewFile) {
  HostPath target = here().ResolveForCreate("sub\\NewFile.TXT");
  EXPECT_EQ(target.path, root_ + "/Sub/NewFile.TXT");
  OpenedFile f = here().CreateForWriting("sub\\NewFile.TXT");
  ASSERT_TRUE(f.ok());
  EXPECT_TRUE(fs::exists(root_ + "/Sub/NewFile.TXT"));
  EXPECT_EQ(here().CreateForWriting("missing\\x").dos_error, kDosPathNotFound);
  EXPECT_EQ(here().CreateForWriting("sub").dos_error, kDosAccessDenied);
}

TEST_F(DosFilesTest, CreateFailsOnAFileMarkedReadOnlyEvenForRoot) {
  ASSERT_EQ(chmod((root_ + "/cfg").c_str(), 0444), 0);
  EXPECT_EQ(here().CreateForWriting("CFG").dos_error, kDosAccessDenied);
  EXPECT_EQ(Read(root_ + "/cfg"), "c");  // not emptied
}

TEST_F(DosFilesTest, OpenForReadingReadsTheMappedFile) {
  OpenedFile f = here().OpenForReading("Cfg");
  ASSERT_TRUE(f.ok());
  char c = 0;
  EXPECT_EQ(read(f.fd.get(), &c, 1), 1);
  EXPECT_EQ(c, 'c');
  EXPECT_EQ(here().OpenForReading("sub").dos_error, kDosAccessDenied);
}

TEST(DosEnvironmentTest, PathAndProgramPathInDosForm) {
  EXPECT_EQ(DosPathVariable("/usr/bin:/bin::/opt/x y"), "\\usr\\bin;\\bin;;\\opt\\x y");
  EXPECT_EQ(DosFormOfHostPath("/a/b/kase"), "\\a\\b\\kase");
  std::optional<std::string> self = DosProgramPath();
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(self->front(), '\\');
  EXPECT_EQ(self->find('/'), std::string::npos);
  EXPECT_NE(self->find("machine_tests"), std::string::npos);
}

}  // namespace
}  // namespace machine
