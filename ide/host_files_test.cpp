#include "ide/host_files.h"
#include "files/testing/file_size_limit.h"
#include "files/testing/scratch_files.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace ide {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

using files::testing::Contents;
using files::testing::Names;
using files::testing::Put;

// Text of a Pascal file of `lines` lines, the kind of file a full disk must not cut short.
std::string PascalText(int lines) {
  std::string text = "program big;\r\nbegin\r\n";
  for (int i = 0; i < lines; ++i)
    text += "  writeln(" + std::to_string(i) + ");\r\n";
  return text + "end.\r\n";
}

class HostFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ide_host_files_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    fs::remove_all(dir_);
  }

  // A tmpfs of `bytes` on the test's directory, in a mount namespace of this process alone.
  // Empty when it could be made, else why not.
  std::string MountSmallFileSystem(std::size_t bytes) {
    if (geteuid() != 0) return "needs root to mount a small file system";
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("private mounts: ") + std::strerror(errno);
    const std::string options = "size=" + std::to_string(bytes);
    if (mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) != 0)
      return std::string("mount tmpfs: ") + std::strerror(errno);
    mounted_ = true;
    return {};
  }

  fs::path dir_;
  bool mounted_ = false;
  HostFiles files_;
};

TEST_F(HostFilesTest, WritesAndReadsBytesUnchanged) {
  std::string path = (dir_ / "a.pas").string();
  EXPECT_EQ(files_.Read(path).status, ReadStatus::kMissing);
  const std::string bytes("begin\r\n\0\x1a\xff", 10);
  ASSERT_TRUE(files_.Write(path, bytes).ok);
  FileContents back = files_.Read(path);
  EXPECT_EQ(back.status, ReadStatus::kOk);
  EXPECT_EQ(back.bytes, bytes);
  ASSERT_TRUE(files_.Write(path, "x").ok);
  EXPECT_EQ(files_.Read(path).bytes, "x");
  EXPECT_EQ(Names(dir_), std::set<std::string>{"a.pas"});
}

TEST_F(HostFilesTest, ReportsWhatCannotBeReadOrWritten) {
  WriteResult no_dir = files_.Write((dir_ / "no" / "such" / "dir.pas").string(), "x");
  EXPECT_FALSE(no_dir.ok);
  EXPECT_EQ(no_dir.reason, std::strerror(ENOENT));
  WriteResult a_dir = files_.Write(dir_.string(), "x");
  EXPECT_FALSE(a_dir.ok);
  EXPECT_EQ(a_dir.reason, "not a regular file");
  EXPECT_EQ(files_.Read(dir_.string()).status, ReadStatus::kFailed);
}

TEST_F(HostFilesTest, NewFileGetsTheModeTheUmaskAllows) {
  const mode_t old_mask = umask(027);
  WriteResult written = files_.Write((dir_ / "new.pas").string(), "x");
  umask(old_mask);
  ASSERT_TRUE(written.ok) << written.reason;
  struct stat status {};
  ASSERT_EQ(stat((dir_ / "new.pas").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(HostFilesTest, KeepsPermissionBits) {
  for (mode_t mode : {0600, 0640, 0664, 0755, 02755}) {
    const fs::path path = dir_ / "unit.pas";
    Put(path, "old", mode);
    WriteResult written = files_.Write(path.string(), "new");
    ASSERT_TRUE(written.ok) << written.reason;
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(Contents(path), "new");
  }
}

TEST_F(HostFilesTest, KeepsOwnerAndGroupWherePermitted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a file to another owner";
  const fs::path path = dir_ / "theirs.pas";
  Put(path, "old", 0644);
  ASSERT_EQ(chown(path.c_str(), 1234, 2345), 0);
  WriteResult written = files_.Write(path.string(), "new");
  ASSERT_TRUE(written.ok) << written.reason;
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 1234u);
  EXPECT_EQ(status.st_gid, 2345u);
  EXPECT_EQ(Contents(path), "new");
}

TEST_F(HostFilesTest, WritesThroughSymbolicLinksWhichStayLinks) {
  fs::create_directories(dir_ / "src");
  Put(dir_ / "src" / "real.pas", "old");
  fs::create_symlink("src/real.pas", dir_ / "relative.pas");  // relative to the link's place
  fs::create_symlink(dir_ / "relative.pas", dir_ / "chain.pas");
  fs::create_symlink("gone.pas", dir_ / "src" / "dangling.pas");

  ASSERT_TRUE(files_.Write((dir_ / "chain.pas").string(), "through two").ok);
  EXPECT_EQ(Contents(dir_ / "src" / "real.pas"), "through two");
  EXPECT_TRUE(fs::is_symlink(dir_ / "chain.pas"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "relative.pas"));

  ASSERT_TRUE(files_.Write((dir_ / "src" / "dangling.pas").string(), "made").ok);
  EXPECT_TRUE(fs::is_symlink(dir_ / "src" / "dangling.pas"));
  EXPECT_EQ(Contents(dir_ / "src" / "gone.pas"), "made");

  EXPECT_EQ(Names(dir_), (std::set<std::string>{"chain.pas", "relative.pas", "src"}));
  EXPECT_EQ(Names(dir_ / "src"), (std::set<std::string>{"dangling.pas", "gone.pas", "real.pas"}));

  fs::create_symlink("loop.pas", dir_ / "loop.pas");
  WriteResult loop = files_.Write((dir_ / "loop.pas").string(), "x");
  EXPECT_FALSE(loop.ok);
  EXPECT_EQ(loop.reason, std::strerror(ELOOP));
}

TEST_F(HostFilesTest, NeverReplacesWhatIsNotARegularFile) {
  const fs::path fifo = dir_ / "pipe.pas";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  fs::create_symlink("pipe.pas", dir_ / "to_pipe.pas");
  for (const fs::path& path : {fifo, dir_ / "to_pipe.pas"}) {
    WriteResult written = files_.Write(path.string(), "x");  // must not block on the FIFO
    EXPECT_FALSE(written.ok);
    EXPECT_EQ(written.reason, "not a regular file");
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"pipe.pas", "to_pipe.pas"}));
}

TEST_F(HostFilesTest, OnlyARegularFileIsReadForEditing) {
  const fs::path fifo = dir_ / "pipe.pas";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  fs::create_symlink("pipe.pas", dir_ / "to_pipe.pas");
  // Each read must come back at once: a FIFO with no writer would block a plain open for ever.
  for (const fs::path& path :
       {fifo, dir_ / "to_pipe.pas", fs::path("/dev/null"), fs::path("/dev/zero")})
    EXPECT_EQ(files_.Read(path.string()).status, ReadStatus::kFailed) << path;
  fs::create_symlink("nowhere.pas", dir_ / "dangling.pas");
  EXPECT_EQ(files_.Read((dir_ / "dangling.pas").string()).status, ReadStatus::kMissing);
  Put(dir_ / "real.pas", "begin\r\nend.");
  fs::create_symlink("real.pas", dir_ / "to_real.pas");
  FileContents through_link = files_.Read((dir_ / "to_real.pas").string());
  EXPECT_EQ(through_link.status, ReadStatus::kOk);
  EXPECT_EQ(through_link.bytes, "begin\r\nend.");
}

// A write that the system refuses midway (here: past the file size limit) leaves the file as
// it was and nothing beside it; a new file is not created at all.
TEST_F(HostFilesTest, FailedWriteLeavesTheFileWholeAndNoTemporaryFile) {
  const fs::path path = dir_ / "unit.pas";
  const std::string old_text = PascalText(100);
  Put(path, old_text);
  const std::string new_text = PascalText(2000);

  WriteResult existing, created;
  {
    files::FileSizeLimit limit(8192);
    existing = files_.Write(path.string(), new_text);
    created = files_.Write((dir_ / "new.pas").string(), new_text);
  }

  EXPECT_FALSE(existing.ok);
  EXPECT_EQ(existing.reason, std::strerror(EFBIG));
  EXPECT_FALSE(created.ok);
  EXPECT_EQ(Contents(path), old_text);
  EXPECT_EQ(Names(dir_), std::set<std::string>{"unit.pas"});
}

TEST_F(HostFilesTest, FullFileSystemLeavesTheFileWholeAndNoTemporaryFile) {
  if (std::string why = MountSmallFileSystem(256 * 1024); !why.empty()) GTEST_SKIP() << why;
  const fs::path path = dir_ / "unit.pas";
  const std::string old_text = PascalText(3000);  // about 60 kB
  Put(path, old_text);
  {
    // Fill what is left.
    std::ofstream filler(dir_ / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
      filler.flush();
  }
  const std::string new_text = old_text + "{ one more line }\r\n";
  WriteResult written = files_.Write(path.string(), new_text);
  EXPECT_FALSE(written.ok);
  EXPECT_EQ(written.reason, std::strerror(ENOSPC));
  EXPECT_EQ(Contents(path), old_text);
  EXPECT_EQ(Names(dir_), (std::set<std::string>{"filler", "unit.pas"}));

  // With room again the same save goes through.
  fs::remove(dir_ / "filler");
  ASSERT_TRUE(files_.Write(path.string(), new_text).ok);
  EXPECT_EQ(Contents(path), new_text);
  EXPECT_EQ(Names(dir_), std::set<std::string>{"unit.pas"});
}

// Runs `save` as a user who is not root (root passes every permission check), in a child
// process; returns what it wrote to its exit code: 0 saved, 1 failed, 2 the set-up failed.
int SaveAsOrdinaryUser(const fs::path& dir, const std::function<bool()>& save) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0) {
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
        if (lchown(entry.path().c_str(), kNobody, kNobody) != 0) _exit(2);
      if (chown(dir.c_str(), kNobody, kNobody) != 0) _exit(2);
      if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    }
    _exit(save() ? 0 : 1);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 2;
  return WEXITSTATUS(status);
}

TEST_F(HostFilesTest, WritableFileInADirectoryThatTakesNoNewFileIsWrittenInPlace) {
  const fs::path path = dir_ / "unit.pas";
  Put(path, "a longer old text", 0644);
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  const int result =
      SaveAsOrdinaryUser(dir_, [&] { return files_.Write(path.string(), "new").ok; });
  chmod(dir_.c_str(), 0755);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Contents(path), "new");
}

TEST_F(HostFilesTest, ReadOnlyFileIsNotReplaced) {
  const fs::path path = dir_ / "unit.pas";
  Put(path, "old", 0444);
  std::string reason;
  const int result = SaveAsOrdinaryUser(dir_, [&] {
    WriteResult written = files_.Write(path.string(), "new");
    return written.ok || written.reason != std::strerror(EACCES);
  });
  EXPECT_EQ(result, 1);  // failed, for want of permission
  EXPECT_EQ(Contents(path), "old");
  EXPECT_EQ(Names(dir_), std::set<std::string>{"unit.pas"});
}

}  // namespace
}  // namespace ide
