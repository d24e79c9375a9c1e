#include "kase/platform/dos_file_system.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kase {
namespace {

namespace fs = std::filesystem;

class DosFileSystemTest : public testing::Test {
 protected:
  std::string dir;
  std::unique_ptr<DosFileSystem> files;

  void SetUp() override {
    char tmpl[] = "/tmp/kase-dosfs-XXXXXX";
    dir = mkdtemp(tmpl);
    files = std::make_unique<DosFileSystem>(machine::DosFiles(dir));
  }
  void TearDown() override {
    fs::permissions(dir, fs::perms::all);
    fs::remove_all(dir);
  }
  void Put(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    chmod((dir + "/" + name).c_str(), mode);
  }
  std::string Get(const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Write(std::string_view name, const std::string& bytes, bool commit = true) {
    std::unique_ptr<FileReplacement> file = files->Create(name);
    if (!file) return false;
    if (!file->Write({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})) return false;
    return !commit || file->Commit();
  }
  int EntryCount() {
    return static_cast<int>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }
};

TEST_F(DosFileSystemTest, ReplacesAWholeFileAndKeepsItsPermissions) {
  Put("words", "old\r\n", 0640);
  ASSERT_TRUE(Write("WORDS", "new\r\n"));  // found without regard to case
  EXPECT_EQ(Get("words"), "new\r\n");
  struct stat st;
  ASSERT_EQ(stat((dir + "/words").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(EntryCount(), 1);
}

TEST_F(DosFileSystemTest, AReplacementNotCommittedLeavesNoTrace) {
  Put("words", "old\r\n");
  ASSERT_TRUE(Write("words", "half", /*commit=*/false));
  EXPECT_EQ(Get("words"), "old\r\n");
  EXPECT_EQ(EntryCount(), 1);
}

TEST_F(DosFileSystemTest, ASymbolicLinkStaysALink) {
  fs::create_directory(dir + "/real");
  Put("real/words", "old\r\n", 0600);
  fs::create_symlink("real/words", dir + "/words");
  ASSERT_TRUE(Write("words", "new\r\n"));
  EXPECT_TRUE(fs::is_symlink(dir + "/words"));
  EXPECT_EQ(Get("real/words"), "new\r\n");
  EXPECT_EQ(fs::status(dir + "/real/words").permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DosFileSystemTest, AReadOnlyFileCannotBeCreatedUntilItsMarkIsCleared) {
  Put("words", "old\r\n", 0444);
  EXPECT_EQ(files->GetAttributes("words"), std::optional<uint8_t>(kAttrReadOnly));
  EXPECT_FALSE(Write("words", "new\r\n"));
  EXPECT_EQ(Get("words"), "old\r\n");
  EXPECT_TRUE(files->SetAttributes("words", kAttrArchive));
  ASSERT_TRUE(Write("words", "new\r\n"));
  EXPECT_EQ(Get("words"), "new\r\n");
}

TEST_F(DosFileSystemTest, NewFilesAndMissingDirectories) {
  ASSERT_TRUE(Write("Fresh", "x"));
  EXPECT_EQ(Get("Fresh"), "x");
  EXPECT_FALSE(Write("missing\\words", "x"));
  fs::create_directory(dir + "/sub");
  EXPECT_FALSE(Write("sub", "x"));  // a directory is no file
}

TEST_F(DosFileSystemTest, OpenReadAndAttributes) {
  Put("KASE.CFG", "AUTOSAVE\r\n");
  std::unique_ptr<ByteSource> source = files->OpenRead("kase.cfg");
  ASSERT_NE(source, nullptr);
  uint8_t buffer[64];
  EXPECT_EQ(source->Read(buffer), 10);
  EXPECT_EQ(source->Read(buffer), 0);
  EXPECT_EQ(files->OpenRead("nothing"), nullptr);
  EXPECT_EQ(files->GetAttributes("nothing"), std::nullopt);
  fs::create_directory(dir + "/bp.xxx");
  EXPECT_EQ(files->GetAttributes("BP.XXX"), std::optional<uint8_t>(kAttrDirectory));
}

}  // namespace
}  // namespace kase
