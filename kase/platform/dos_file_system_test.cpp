#include "kase/platform/dos_file_system.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
    return !commit || file->Commit(nullptr);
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

// Only regular files are read or replaced: a FIFO with no writer must not hold the open, an
// endless device must not feed a read forever, and a save must not turn either into a file.
TEST_F(DosFileSystemTest, DevicesAndFifosAreNeitherReadNorReplaced) {
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir + "/zero");
  fs::create_symlink("/dev/null", dir + "/null");
  for (const char* name : {"fifo", "zero", "null"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(files->OpenRead(name), nullptr);
    EXPECT_EQ(files->Stamp(name), std::nullopt);
    EXPECT_FALSE(Write(name, "new\r\n"));
  }
  EXPECT_TRUE(fs::is_fifo(dir + "/fifo"));
  EXPECT_TRUE(fs::is_symlink(dir + "/null"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(EntryCount(), 3);
}

TEST_F(DosFileSystemTest, AStampChangesWithEveryWrite) {
  Put("words", "old\r\n");
  std::optional<FileStamp> before = files->Stamp("words");
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(files->Stamp("WORDS"), before);
  ASSERT_TRUE(Write("words", "new\r\n"));
  EXPECT_NE(files->Stamp("words"), before);
  EXPECT_EQ(files->Stamp("nothing"), std::nullopt);
}

// The owner stays the file's owner when the process may set it (running as root).
TEST_F(DosFileSystemTest, TheOwnerIsKept) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  Put("words", "old\r\n");
  ASSERT_EQ(chown((dir + "/words").c_str(), 4321, 4322), 0);
  ASSERT_TRUE(Write("words", "new\r\n"));
  struct stat st;
  ASSERT_EQ(stat((dir + "/words").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
}

// A writable WORDS in a folder that takes no new file is rewritten in place. Shown as an
// ordinary user, for whom folder permissions hold (root's are not checked).
TEST_F(DosFileSystemTest, AWritableFileInAFolderThatTakesNoNewFileIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  fs::create_directory(dir + "/locked");
  Put("locked/words", "old words\r\n", 0666);
  ASSERT_EQ(chmod((dir + "/locked").c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    DosFileSystem as_user{machine::DosFiles(dir)};
    std::unique_ptr<FileReplacement> file = as_user.Create("locked\\words");
    if (!file) _exit(11);
    const std::string bytes = "new\r\n";
    if (!file->Write({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})) _exit(12);
    _exit(file->Commit(nullptr) ? 0 : 13);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Get("locked/words"), "new\r\n");
}

// A save killed in the moment its new contents had a name leaves that name; the next save in
// the folder removes it, but never the name of a save still running.
TEST_F(DosFileSystemTest, NamesLeftByKilledSavesAreRemovedByTheNext) {
  pid_t ended = fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) _exit(0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const std::string stale = ".kase-words-" + std::to_string(ended) + "-0";
  const std::string running = ".kase-words-" + std::to_string(getpid()) + "-7";
  Put(stale, "half");
  Put(running, "busy");
  Put(".kase-words-notes", "not ours");
  ASSERT_TRUE(Write("words", "new\r\n"));
  EXPECT_FALSE(fs::exists(dir + "/" + stale));
  EXPECT_TRUE(fs::exists(dir + "/" + running));
  EXPECT_TRUE(fs::exists(dir + "/.kase-words-notes"));
}

// On a full disk nothing of a replacement is left: the old file, and no other entry.
TEST_F(DosFileSystemTest, AFullDiskLeavesTheOldFileAndNothingElse) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  const std::string small = dir + "/small";
  fs::create_directory(small);
  if (system(("mount -t tmpfs -o size=64k tmpfs '" + small + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "could not mount a tmpfs here";
  Put("small/words", "old\r\n");
  const std::string big(256 * 1024, 'x');
  const bool written = Write("small\\words", big);
  const std::string after = Get("small/words");
  const auto entries = std::distance(fs::directory_iterator(small), fs::directory_iterator());
  ASSERT_EQ(system(("umount '" + small + "'").c_str()), 0);
  EXPECT_FALSE(written);
  EXPECT_EQ(after, "old\r\n");
  EXPECT_EQ(entries, 1);
}

// The user's own folder is made with the folders above it that are missing, each for its owner
// alone; folders that exist are found in any case and keep their mode; a file in the way fails.
TEST_F(DosFileSystemTest, CreateFolderMakesTheMissingFoldersOnTheWay) {
  ASSERT_EQ(mkdir((dir + "/Home").c_str(), 0755), 0);
  const std::string dos = machine::DosFormOfHostPath(dir);
  EXPECT_TRUE(files->CreateFolder(dos + "\\home\\.config\\casewright\\"));
  struct stat st;
  ASSERT_EQ(stat((dir + "/Home/.config/casewright").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((dir + "/Home/.config").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((dir + "/Home").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_FALSE(fs::exists(dir + "/home"));
  EXPECT_TRUE(files->CreateFolder(dos + "\\HOME\\.config\\casewright"));  // there already

  Put("plain", "x");
  EXPECT_FALSE(files->CreateFolder(dos + "\\plain\\sub"));
  EXPECT_FALSE(files->CreateFolder(dos + "\\plain"));
}

}  // namespace
}  // namespace kase
