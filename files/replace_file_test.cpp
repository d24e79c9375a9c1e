/*
 * Tests ReplaceFile and Replacement against many kinds of target, failing sync and rename calls,
 * out-of-order writes, leaks of private contents and kills in mid-write. Most replacements run in
 * a forked child through InChild, which can hide /proc (forcing the hidden named file) or drop
 * root, and which sends the returned Status back over a pipe as two ints. Each KindCase builds its
 * files in a numbered folder of its own and runs once per Mode, and its status and the names left
 * in its folder are both checked. Cases that need root print a reason and are skipped instead of
 * failing.
 */
#include "files/replace_file.h"
#include "files/testing/file_size_limit.h"
#include "files/testing/scratch_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "files/temporary_names.h"

namespace files {
namespace {

namespace fs = std::filesystem;

// Used as both the user and the group ID when a child drops root; the cases only rely on it not
// being root.
constexpr uid_t kNobody = 65534;

using files::testing::Contents;
using files::testing::Names;
using files::testing::Put;

// A failed stat is ignored: a missing path reads as mode 0, which no expected mode matches.
mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// As with ModeOf, a missing path reads as inode 0.
ino_t InodeOf(const fs::path& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_ino;
}

// In a child process, before anything else: /proc goes from the child's view, so that an unnamed
// file can no longer be given a name and the library has to write to a named one. False when the
// system does not let the process do that (it needs root).
bool DropProc() {
  // Each step needs the one before it: unshare gives the process its own mount table, and making
  // "/" recursively private keeps the unmount from reaching the parent's. The lazy detach removes
  // /proc even while it is in use. After this, CanBeNamed fails in Begin, so the library falls
  // back to an exclusively created hidden file.
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         umount2("/proc", MNT_DETACH) == 0;
}

// How the new contents are kept before they take the target's name.
enum class Mode { kUnnamed, kNamed };

// Becomes the parameter suffix of the test names, e.g. Modes/KindTest.EachKindOfTarget/Named.
std::string ModeName(Mode mode) {
  return mode == Mode::kUnnamed ? "Unnamed" : "Named";
}

// Runs `replace` in a child process (as `mode` asks, and as an ordinary user when `as_nobody`
// and running as root) and gives back the status it returned.
Status InChild(Mode mode, bool as_nobody, const std::function<Status()>& replace) {
  // The pipe carries the child's Status back; the child's exit code only separates the ways it
  // could fail before reporting.
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return Status::SystemError(errno);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    // Exit codes: 2 when /proc cannot be hidden, 3 when root cannot be dropped, 4 when the status
    // cannot be sent. The group is changed before the user because, once setuid has given up root,
    // setgid is no longer allowed.
    if (mode == Mode::kNamed && !DropProc()) _exit(2);
    if (as_nobody && geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(3);
    const Status status = replace();
    // The status crosses the pipe as its kind and its error number, in that order.
    const int words[2] = {status.kind, status.error};
    _exit(write(pipe_fds[1], words, sizeof words) == sizeof words ? 0 : 4);
  }
  // The parent must close its own write end; otherwise a child that exits without writing would
  // never bring the read below to end of file.
  close(pipe_fds[1]);
  int words[2] = {-1, 0};
  const ssize_t n = read(pipe_fds[0], words, sizeof words);
  close(pipe_fds[0]);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  // Any short read means ECHILD: a child that exited with 2, 3 or 4, or that died, sent nothing.
  // The wait status is collected only to reap the child.
  if (n != sizeof words) return Status::SystemError(ECHILD);
  return Status{static_cast<Status::Kind>(words[0]), words[1]};
}

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the Xs in this local buffer, and dir_ takes a copy of the result at once.
    char pattern[] = "/tmp/files-replace-XXXXXX";
    dir_ = mkdtemp(pattern);
    // Others may pass through, for the runs as another user.
    chmod(dir_.c_str(), 0755);
  }
  void TearDown() override {
    if (dir_.empty()) return;
    // Detaching each tmpfs first leaves an empty mount point, so remove_all deletes the scratch
    // tree and not the small file system's contents.
    for (const fs::path& at : mounts_)
      umount2(at.c_str(), MNT_DETACH);
    // Cases leave folders at 0555; making them 0755 again lets remove_all delete their entries.
    // Links are skipped because chmod would follow them out of the scratch folder.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir_))
      if (!entry.is_symlink() && entry.is_directory()) chmod(entry.path().c_str(), 0755);
    fs::remove_all(dir_);
  }

 public:
  // A tmpfs of `bytes` at `at`, seen by this process alone. Empty when it is mounted, else why
  // not.
  std::string MountSmallFileSystem(const fs::path& at, std::size_t bytes) {
    // The mount namespace is private to this test process, and children forked afterwards inherit
    // the tmpfs.
    if (geteuid() != 0) return "needs root to mount a small file system";
    // The namespace is unshared once per test object; each later mount goes into the same private
    // table.
    if (!private_mounts_) {
      if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("private mounts: ") + std::strerror(errno);
      private_mounts_ = true;
    }
    fs::create_directories(at);
    // The size is in bytes, e.g. 256 * 1024 gives a 256 KiB tmpfs.
    const std::string options = "size=" + std::to_string(bytes);
    if (mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
      return std::string("mount tmpfs: ") + std::strerror(errno);
    mounts_.push_back(at);
    return {};
  }

 protected:
  fs::path dir_;
  std::vector<fs::path> mounts_;
  bool private_mounts_ = false;
};

// The fields are in the order KindCases fills them positionally: name, setup, bytes,
// closed_folder, as_nobody, size_limited, expected, check.
struct KindCase {
  std::string name;
  // Makes the files and returns the path to replace; an empty path skips the case (the reason in
  // `skip`).
  std::function<fs::path(ReplaceFileTest&, const fs::path& dir, std::string& skip)> setup;
  std::string bytes = "new contents\n";
  ClosedFolder closed_folder = ClosedFolder::kRefuse;
  bool as_nobody = false;     // run as an ordinary user (root passes every permission check)
  bool size_limited = false;  // writes past 64 KiB fail (a full disk's stand-in)
  // Compared by kind and error number only.
  Status expected;
  // What the folder holds afterwards, checked beside the status.
  std::function<void(const fs::path& dir)> check;
};

std::string Big(std::size_t size, char c) {
  return std::string(size, c);
}

std::vector<KindCase> KindCases() {
  std::vector<KindCase> cases;
  cases.push_back({"regular file",
                   [](auto&, const fs::path& dir, auto&) {
                     // 0660 differs from the 0640 a new file gets under umask 027, so finding 0660
                     // afterwards shows the old mode was taken over.
                     Put(dir / "words", "old\n", 0660);  // not what a new file would get
                     return dir / "words";
                   },
                   "new contents\n", ClosedFolder::kRefuse, false, false, Status::Ok(),
                   [](const fs::path& dir) {
                     EXPECT_EQ(Contents(dir / "words"), "new contents\n");
                     EXPECT_EQ(ModeOf(dir / "words"), 0660u);
                     EXPECT_EQ(Names(dir), std::set<std::string>{"words"});
                   }});
  cases.push_back({"new file: the mode a created file gets",
                   [](auto&, const fs::path& dir, auto&) { return dir / "fresh"; },
                   "new contents\n", ClosedFolder::kRefuse, false, false, Status::Ok(),
                   [](const fs::path& dir) {
                     EXPECT_EQ(Contents(dir / "fresh"), "new contents\n");
                     EXPECT_EQ(ModeOf(dir / "fresh"), 0640u);  // umask 027 in the test
                     EXPECT_EQ(Names(dir), std::set<std::string>{"fresh"});
                   }});
  cases.push_back({"symbolic link: the file it leads to is replaced",
                   [](auto&, const fs::path& dir, auto&) {
                     fs::create_directory(dir / "real");
                     Put(dir / "real" / "words", "old\n", 0600);
                     // A chain of a relative link and an absolute one: chain leads to dir/words,
                     // whose relative target real/words is joined onto dir, the folder of words,
                     // by FollowLinks.
                     fs::create_symlink("real/words", dir / "words");
                     fs::create_symlink(dir / "words", dir / "chain");
                     return dir / "chain";
                   },
                   "new contents\n", ClosedFolder::kRefuse, false, false, Status::Ok(),
                   [](const fs::path& dir) {
                     EXPECT_TRUE(fs::is_symlink(dir / "words"));
                     EXPECT_TRUE(fs::is_symlink(dir / "chain"));
                     EXPECT_EQ(Contents(dir / "real" / "words"), "new contents\n");
                     EXPECT_EQ(ModeOf(dir / "real" / "words"), 0600u);
                     EXPECT_EQ(Names(dir), (std::set<std::string>{"chain", "real", "words"}));
                     EXPECT_EQ(Names(dir / "real"), std::set<std::string>{"words"});
                   }});
  cases.push_back({"link to a missing file: the file is made where the link leads",
                   [](auto&, const fs::path& dir, auto&) {
                     fs::create_directory(dir / "real");
                     // lstat of dir/real/gone fails with ENOENT, so FollowLinks returns that path;
                     // Begin finds no file and creates gone in real, and the link keeps its text.
                     fs::create_symlink("real/gone", dir / "words");
                     return dir / "words";
                   },
                   "new contents\n", ClosedFolder::kRefuse, false, false, Status::Ok(),
                   [](const fs::path& dir) {
                     EXPECT_TRUE(fs::is_symlink(dir / "words"));
                     EXPECT_EQ(Contents(dir / "real" / "gone"), "new contents\n");
                     EXPECT_EQ(Names(dir / "real"), std::set<std::string>{"gone"});
                   }});
  cases.push_back({"link in a loop",
                   [](auto&, const fs::path& dir, auto&) {
                     // A self loop gives the same path on every hop until the hop count runs out
                     // and FollowLinks reports ELOOP.
                     fs::create_symlink("words", dir / "words");
                     return dir / "words";
                   },
                   "new contents\n", ClosedFolder::kRefuse, false, false,
                   Status::SystemError(ELOOP),
                   [](const fs::path& dir) {
                     EXPECT_TRUE(fs::is_symlink(dir / "words"));
                     EXPECT_EQ(Names(dir), std::set<std::string>{"words"});
                   }});
  cases.push_back({"FIFO: refused without waiting for a reader",
                   [](auto&, const fs::path& dir, auto&) {
                     // Begin only stats the target and refuses anything not regular before any
                     // open, so nothing blocks waiting for a FIFO reader.
                     mkfifo((dir / "words").c_str(), 0644);
                     return dir / "words";
                   },
                   "new contents\n", ClosedFolder::kRefuse, false, false, Status::NotRegularFile(),
                   [](const fs::path& dir) {
                     EXPECT_TRUE(fs::is_fifo(dir / "words"));
                     EXPECT_EQ(Names(dir), std::set<std::string>{"words"});
                   }});
  // The target lies outside the case folder, so the check only confirms it is still a character
  // device.
  cases.push_back({"device", [](auto&, const fs::path&, auto&) { return fs::path("/dev/null"); },
                   "new contents\n", ClosedFolder::kRefuse, false, false, Status::NotRegularFile(),
                   [](const fs::path&) { EXPECT_TRUE(fs::is_character_file("/dev/null")); }});
  cases.push_back({"link to a device",
                   [](auto&, const fs::path& dir, auto&) {
                     fs::create_symlink("/dev/null", dir / "words");
                     return dir / "words";
                   },
                   "new contents\n", ClosedFolder::kRefuse, false, false, Status::NotRegularFile(),
                   [](const fs::path& dir) {
                     EXPECT_TRUE(fs::is_symlink(dir / "words"));
                     EXPECT_TRUE(fs::is_character_file("/dev/null"));
                   }});
  cases.push_back({"folder",
                   [](auto&, const fs::path& dir, auto&) {
                     fs::create_directory(dir / "words");
                     return dir / "words";
                   },
                   "new contents\n", ClosedFolder::kRefuse, false, false, Status::NotRegularFile(),
                   [](const fs::path& dir) { EXPECT_TRUE(fs::is_directory(dir / "words")); }});
  // Neither stat nor the folder open finds anything: the O_PATH open of dir/no fails with ENOENT,
  // so no temporary is ever made.
  cases.push_back(
      {"missing folder", [](auto&, const fs::path& dir, auto&) { return dir / "no" / "words"; },
       "new contents\n", ClosedFolder::kRefuse, false, false, Status::SystemError(ENOENT),
       [](const fs::path& dir) { EXPECT_TRUE(Names(dir).empty()); }});
  cases.push_back({"file without a write bit, even for root",
                   [](auto&, const fs::path& dir, auto&) {
                     // With no write bit in 0444, Begin refuses with EACCES before faccessat,
                     // which would pass for root.
                     Put(dir / "words", "old\n", 0444);
                     return dir / "words";
                   },
                   "new contents\n", ClosedFolder::kRefuse, false, false,
                   Status::SystemError(EACCES),
                   [](const fs::path& dir) {
                     EXPECT_EQ(Contents(dir / "words"), "old\n");
                     EXPECT_EQ(Names(dir), std::set<std::string>{"words"});
                   }});
  cases.push_back({"file of another user that this one may not write",
                   [](auto&, const fs::path& dir, std::string& skip) {
                     // On a run without root, skip is set and the case is dropped even though its
                     // files are made.
                     if (geteuid() != 0) skip = "needs root to act as another user";
                     Put(dir / "words", "old\n", 0644);  // root's
                     // The folder is 0777, so the refusal for nobody must come from the root-owned
                     // 0644 file itself; a rename would have been allowed.
                     chmod(dir.c_str(), 0777);
                     return dir / "words";
                   },
                   "new contents\n", ClosedFolder::kRefuse, true, false,
                   Status::SystemError(EACCES),
                   [](const fs::path& dir) {
                     EXPECT_EQ(Contents(dir / "words"), "old\n");
                     EXPECT_EQ(Names(dir), std::set<std::string>{"words"});
                   }});
  cases.push_back({"file owned by another user: owner, group and mode kept",
                   [](auto&, const fs::path& dir, std::string& skip) {
                     if (geteuid() != 0) {
                       skip = "only root can give a file to another user";
                       return fs::path();
                     }
                     // Set-group-ID 02664 checks the order in TakeOver: fchown first clears that
                     // bit, and the fchmod after it puts it back.
                     Put(dir / "words", "old\n", 02664);
                     if (chown((dir / "words").c_str(), 1234, 2345) != 0) skip = "chown failed";
                     chmod((dir / "words").c_str(), 02664);  // chown cleared the set-group-ID bit
                     return dir / "words";
                   },
                   "new contents\n", ClosedFolder::kRefuse, false, false, Status::Ok(),
                   [](const fs::path& dir) {
                     struct stat st {};
                     ASSERT_EQ(stat((dir / "words").c_str(), &st), 0);
                     EXPECT_EQ(st.st_uid, 1234u);
                     EXPECT_EQ(st.st_gid, 2345u);
                     EXPECT_EQ(st.st_mode & 07777, 02664u);
                     EXPECT_EQ(Contents(dir / "words"), "new contents\n");
                   }});
  cases.push_back({"read-only folder, refused",
                   [](auto&, const fs::path& dir, auto&) {
                     fs::create_directory(dir / "ro");
                     Put(dir / "ro" / "words", "old words\n", 0666);
                     // A 0555 folder run as nobody makes both O_TMPFILE and the exclusive create
                     // fail with EACCES; kRefuse returns that error. The file is 0666, so only the
                     // folder stands in the way.
                     chmod((dir / "ro").c_str(), 0555);
                     return dir / "ro" / "words";
                   },
                   "new contents\n", ClosedFolder::kRefuse, true, false,
                   Status::SystemError(EACCES),
                   [](const fs::path& dir) {
                     EXPECT_EQ(Contents(dir / "ro" / "words"), "old words\n");
                     EXPECT_EQ(Names(dir / "ro"), std::set<std::string>{"words"});
                   }});
  cases.push_back({"read-only folder, rewritten in place",
                   [](auto&, const fs::path& dir, auto&) {
                     fs::create_directory(dir / "ro");
                     // The old contents (18 bytes) are longer than the new (13 bytes), so the
                     // check shows ftruncate removed the tail after the in-place rewrite.
                     Put(dir / "ro" / "words", "old words, longer\n", 0666);
                     chmod((dir / "ro").c_str(), 0555);
                     return dir / "ro" / "words";
                   },
                   "new contents\n", ClosedFolder::kRewriteInPlace, true, false, Status::Ok(),
                   [](const fs::path& dir) {
                     EXPECT_EQ(Contents(dir / "ro" / "words"), "new contents\n");
                     EXPECT_EQ(Names(dir / "ro"), std::set<std::string>{"words"});
                   }});
  cases.push_back({"full tmpfs",
                   [](ReplaceFileTest& test, const fs::path& dir, std::string& skip) {
                     // 256 KiB holds the 100 KiB old file but not 200 KiB of new contents beside
                     // it, so the new file's write fails with ENOSPC and the old file stays whole.
                     skip = test.MountSmallFileSystem(dir / "small", 256 * 1024);
                     if (!skip.empty()) return fs::path();
                     Put(dir / "small" / "words", Big(100 * 1024, 'o'));
                     return dir / "small" / "words";
                   },
                   Big(200 * 1024, 'n'), ClosedFolder::kRefuse, false, false,
                   Status::SystemError(ENOSPC),
                   [](const fs::path& dir) {
                     EXPECT_EQ(Contents(dir / "small" / "words"), Big(100 * 1024, 'o'));
                     EXPECT_EQ(Names(dir / "small"), std::set<std::string>{"words"});
                   }});
  cases.push_back({"full tmpfs, a new file",
                   [](ReplaceFileTest& test, const fs::path& dir, std::string& skip) {
                     // A new file too large for 64 KiB must leave the folder empty: the unnamed or
                     // hidden file is discarded on the write failure.
                     skip = test.MountSmallFileSystem(dir / "small", 64 * 1024);
                     return dir / "small" / "words";
                   },
                   Big(200 * 1024, 'n'), ClosedFolder::kRefuse, false, false,
                   Status::SystemError(ENOSPC),
                   [](const fs::path& dir) { EXPECT_TRUE(Names(dir / "small").empty()); }});
  cases.push_back({"file size limit (a full disk where no tmpfs can be mounted)",
                   [](auto&, const fs::path& dir, auto&) {
                     Put(dir / "words", "old\n");
                     return dir / "words";
                   },
                   Big(200 * 1024, 'n'), ClosedFolder::kRefuse, false, true,
                   Status::SystemError(EFBIG),
                   [](const fs::path& dir) {
                     EXPECT_EQ(Contents(dir / "words"), "old\n");
                     EXPECT_EQ(Names(dir), std::set<std::string>{"words"});
                   }});
  return cases;
}

class KindTest : public ReplaceFileTest, public ::testing::WithParamInterface<Mode> {};

TEST_P(KindTest, EachKindOfTarget) {
  const Mode mode = GetParam();
  // Named mode needs root because DropProc unmounts /proc.
  if (mode == Mode::kNamed && geteuid() != 0) GTEST_SKIP() << "needs root to hide /proc";
  // Forked children inherit this umask, which gives the 0640 the new-file case expects; it is
  // restored after all cases.
  const mode_t old_mask = umask(027);
  const std::vector<KindCase> cases = KindCases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const KindCase& c = cases[i];
    SCOPED_TRACE(c.name);
    // A folder per case, named by its index, so Names sees only that case's files.
    const fs::path dir = dir_ / std::to_string(i);
    fs::create_directory(dir);
    chmod(dir.c_str(), 0755);
    std::string skip;
    const fs::path path = c.setup(*this, dir, skip);
    if (!skip.empty()) {
      std::cout << "[ skipped  ] " << c.name << ": " << skip << "\n";
      continue;
    }
    const std::string bytes = c.bytes;
    // Only closed_folder is set; calls stays null, so the real fsync and renameat run.
    const ReplaceOptions options{c.closed_folder};
    const Status status = InChild(mode, c.as_nobody, [&] {
      // The size limit is applied inside the child and scoped to the one call, so the parent's
      // later checks are unaffected.
      if (!c.size_limited) return ReplaceFile(path, bytes, options);
      FileSizeLimit limit(64 * 1024);
      return ReplaceFile(path, bytes, options);
    });
    EXPECT_EQ(status.kind, c.expected.kind) << status.Message();
    EXPECT_EQ(status.error, c.expected.error) << status.Message();
    c.check(dir);
  }
  umask(old_mask);
}

INSTANTIATE_TEST_SUITE_P(Modes, KindTest, ::testing::Values(Mode::kUnnamed, Mode::kNamed),
                         [](const auto& info) { return ModeName(info.param); });

// The rewrite in place keeps the file itself: its inode, and with it every hard link.
TEST_F(ReplaceFileTest, ARewriteInPlaceKeepsTheFileAndAReplacementMakesANewOne) {
  fs::create_directory(dir_ / "ro");
  Put(dir_ / "ro" / "words", "old\n", 0666);
  fs::create_hard_link(dir_ / "ro" / "words", dir_ / "other-name");
  // A read-only folder, with the child running as nobody, forces the in-place path, since no new
  // file can be made there.
  chmod((dir_ / "ro").c_str(), 0555);
  const ino_t before = InodeOf(dir_ / "ro" / "words");
  const ReplaceOptions in_place{ClosedFolder::kRewriteInPlace};
  EXPECT_TRUE(InChild(Mode::kUnnamed, true, [&] {
                return ReplaceFile(dir_ / "ro" / "words", "in place\n", in_place);
              }).ok());
  // The same inode, and the other hard link sees the new bytes, show the file itself was
  // rewritten.
  EXPECT_EQ(InodeOf(dir_ / "ro" / "words"), before);
  EXPECT_EQ(Contents(dir_ / "other-name"), "in place\n");

  // With the folder writable again, an ordinary replacement gives a new inode. other-name still
  // holds the old inode's contents.
  chmod((dir_ / "ro").c_str(), 0755);
  ASSERT_TRUE(ReplaceFile(dir_ / "ro" / "words", "replaced\n").ok());
  EXPECT_NE(InodeOf(dir_ / "ro" / "words"), before);
  EXPECT_EQ(Contents(dir_ / "ro" / "words"), "replaced\n");
  EXPECT_EQ(Contents(dir_ / "other-name"), "in place\n");  // the hard link is broken
}

// Calls that fail at the end: the target stays as it was and nothing is left beside it.
class FailingCalls : public CommitCalls {
 public:
  bool sync_fails = false;
  bool rename_fails = false;
  // Either the real fsync or a failure with EIO, chosen by sync_fails.
  int Sync(int fd) const override {
    if (!sync_fails) return CommitCalls::Sync(fd);
    errno = EIO;
    return -1;
  }
  // Either the real renameat or a failure with EXDEV, chosen by rename_fails.
  int RenameAt(int folder, const char* from, const char* to) const override {
    if (!rename_fails) return CommitCalls::RenameAt(folder, from, to);
    errno = EXDEV;
    return -1;
  }
};

TEST_F(ReplaceFileTest, AFailedSyncOrRenameLeavesTheTargetAndNothingElse) {
  // Four rounds: an existing or new target, each with a failing sync or a failing rename; path is
  // removed first so every round starts clean.
  for (const bool exists : {true, false}) {
    for (const bool sync : {true, false}) {
      SCOPED_TRACE(std::string(exists ? "existing" : "new") + (sync ? ", sync" : ", rename"));
      const fs::path path = dir_ / "words";
      fs::remove(path);
      if (exists) Put(path, "old\n");
      FailingCalls calls;
      calls.sync_fails = sync;
      // Exactly one of the two calls fails in each round.
      calls.rename_fails = !sync;
      const Status status = ReplaceFile(path, "new\n", {ClosedFolder::kRefuse, &calls});
      // A new file is named without a rename: only its sync can fail.
      if (!exists && !sync) {
        EXPECT_TRUE(status.ok());
        continue;
      }
      EXPECT_EQ(status.error, sync ? EIO : EXDEV);
      // Nothing extra is left either way: a failed sync discards the file before it has any name,
      // and after a failed rename Discard unlinks the hidden name.
      EXPECT_EQ(Names(dir_), exists ? std::set<std::string>{"words"} : std::set<std::string>{});
      if (exists) {
        EXPECT_EQ(Contents(path), "old\n");
      }
    }
  }
}

// A replacement dropped without a Commit leaves no trace; one written out of order through its
// descriptor puts exactly those bytes in place.
TEST_F(ReplaceFileTest, DroppedOrWrittenThroughItsDescriptor) {
  const fs::path path = dir_ / "words";
  Put(path, "old\n");
  {
    // Leaving this scope runs the destructor without Commit; Discard closes the file and unlinks
    // any hidden name.
    Replacement dropped = Replacement::Begin(path);
    ASSERT_TRUE(dropped.ok());
    ASSERT_TRUE(dropped.Write("half"));
  }
  EXPECT_EQ(Contents(path), "old\n");
  EXPECT_EQ(Names(dir_), std::set<std::string>{"words"});

  Replacement replacement = Replacement::Begin(path);
  ASSERT_TRUE(replacement.ok());
  // "world" goes at offset 6 before "hello " fills 0 to 5, giving 11 bytes; the descriptor is
  // usable because this is not an in-place rewrite.
  ASSERT_EQ(pwrite(replacement.descriptor(), "world", 5, 6), 5);
  ASSERT_EQ(pwrite(replacement.descriptor(), "hello ", 6, 0), 6);
  ASSERT_TRUE(replacement.Commit().ok());
  EXPECT_EQ(Contents(path), "hello world");
}

class ModeTest : public ReplaceFileTest, public ::testing::WithParamInterface<Mode> {
 protected:
  void SetUp() override {
    // Skipping before the base SetUp leaves dir_ empty, and TearDown returns early on an empty
    // dir_.
    if (GetParam() == Mode::kNamed && geteuid() != 0) GTEST_SKIP() << "needs root to hide /proc";
    ReplaceFileTest::SetUp();
  }
  // Starts a child that replaces `path` with `bytes` in the mode under test.
  pid_t StartWriter(const fs::path& path, const std::string& bytes) {
    const Mode mode = GetParam();
    const pid_t pid = fork();
    if (pid == 0) {
      if (mode == Mode::kNamed && !DropProc()) _exit(2);
      // Exit 0 on success, 1 on a failed replacement, 2 when /proc cannot be hidden.
      _exit(ReplaceFile(path, bytes).ok() ? 0 : 1);
    }
    return pid;
  }
};

// Every name that appears beside a 0600 target while a large write runs is one that nobody but
// the owner may read or write.
TEST_P(ModeTest, NoFileOthersMayReadAppearsBesideAPrivateTarget) {
  const fs::path path = dir_ / "secret";
  Put(path, "old secret\n", 0600);
  // The forked writer inherits umask 0 at fork, and the parent's own umask is restored right
  // after.
  const mode_t old_mask = umask(0);  // the writer's umask must not be what keeps others out
  // 64 << 20 bytes is 64 MiB, long enough for the loop below to scan the folder many times
  // mid-write.
  const pid_t writer = StartWriter(path, Big(64 << 20, 's'));
  umask(old_mask);
  std::set<std::string> seen, readable;
  int status = 0;
  // The folder is polled without sleeping until the writer exits.
  while (waitpid(writer, &status, WNOHANG) == 0) {
    DIR* dir = opendir(dir_.c_str());
    ASSERT_NE(dir, nullptr);
    while (dirent* entry = readdir(dir)) {
      struct stat st;
      // Skips "." and "..".
      if (entry->d_name[0] == '.' && (entry->d_name[1] == '\0' || entry->d_name[1] == '.'))
        continue;
      if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      seen.insert(entry->d_name);
      // Any group or other bit counts as a leak, even when it is only a read bit.
      if ((st.st_mode & 0077) != 0) readable.insert(entry->d_name);
    }
    closedir(dir);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The message is only evaluated when the expectation fails, that is, when readable has an
  // element.
  EXPECT_TRUE(readable.empty()) << *readable.begin();
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(fs::file_size(path), 64u << 20);
  // A named file is there for the whole write, so the watcher must have seen it.
  if (GetParam() == Mode::kNamed) {
    EXPECT_GT(seen.size(), 1u);
  }
}

// A kill -9 at any moment of a large write leaves the old file or the new one; the hidden file a
// killed writer may leave is its own, and the next write in the folder removes it.
TEST_P(ModeTest, AKillAtAnyMomentLeavesTheOldOrTheNewFileAndTheNextWriteNoStray) {
  const fs::path path = dir_ / "words";
  // Different sizes (8 MiB and 12 MiB) let a mixed or partial result show in its length as well as
  // its bytes.
  const std::string old_bytes = Big(8 << 20, 'o'), new_bytes = Big(12 << 20, 'n');
  Put(path, old_bytes);
  // How long a whole write takes here, to spread the kills over it.
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  waitpid(StartWriter(path, new_bytes), &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto whole = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(Contents(path), new_bytes);

  constexpr int kKills = 40;
  int old_seen = 0, new_seen = 0, strays = 0;
  std::set<pid_t> killed;
  for (int i = 0; i < kKills; ++i) {
    Put(path, old_bytes);
    const pid_t writer = StartWriter(path, new_bytes);
    killed.insert(writer);
    // Kill i waits whole * i / 40: i = 0 kills right after fork, i = 20 at about half the measured
    // write time.
    std::this_thread::sleep_for(whole * i / kKills);
    kill(writer, SIGKILL);
    waitpid(writer, &status, 0);
    const std::string after = Contents(path);
    if (after == old_bytes) {
      ++old_seen;
    } else {
      // Any result other than the old file must be exactly the new one; the size check points to a
      // partial file quickly.
      EXPECT_EQ(after.size(), new_bytes.size()) << "kill " << i;
      EXPECT_TRUE(after == new_bytes) << "kill " << i;
      ++new_seen;
    }
    for (const std::string& name : Names(dir_)) {
      if (name == "words") continue;
      // Every leftover name must parse as a temporary name whose pid is one of the writers killed
      // so far.
      const std::optional<NameGiver> giver = GiverOfTemporaryName(name);
      EXPECT_TRUE(giver && killed.count(giver->pid) == 1) << name << " after kill " << i;
      ++strays;
    }
  }
  std::cout << "kills: " << kKills << ", old file after " << old_seen << ", new file after "
            << new_seen << ", hidden files left " << strays << "\n";
  // Begin calls RemoveStrays in the folder, which removes the hidden files of the killed writers,
  // so only words remains.
  ASSERT_TRUE(ReplaceFile(path, "last\n").ok());
  EXPECT_EQ(Names(dir_), std::set<std::string>{"words"});
  EXPECT_EQ(Contents(path), "last\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeTest, ::testing::Values(Mode::kUnnamed, Mode::kNamed),
                         [](const auto& info) { return ModeName(info.param); });

}  // namespace
}  // namespace files
