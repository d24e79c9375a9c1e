#include "grafter/replacement.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "grafter/failing_io.h"
#include "grafter/test_fixtures.h"

namespace grafter {
namespace {

using testing::Bytes;
using testing::FailingIo;
using testing::ReadFile;
using testing::Snapshot;
using testing::TempDir;
using testing::WriteFile;

bool StopSignalsHeld() {
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGINT) && sigismember(&mask, SIGTERM) && sigismember(&mask, SIGHUP) &&
         sigismember(&mask, SIGQUIT);
}

TEST(ReplacementTest, UncommittedFileIsRemovedAndSignalsReturn) {
  TempDir dir;
  WriteFile(dir.File("app.exe"), Bytes{1, 2, 3});
  const auto before = Snapshot(dir.path());
  ASSERT_FALSE(StopSignalsHeld());
  {
    auto replacement = Replacement::Begin(dir.File("app.exe"));
    ASSERT_TRUE(replacement);
    EXPECT_TRUE(StopSignalsHeld());
    FileStream stream = replacement->OpenStream();
    ASSERT_TRUE(stream.Write(Bytes(1000, 9)));
    ASSERT_TRUE(stream.Close());
    // The new file has no name while it is written.
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
  EXPECT_FALSE(StopSignalsHeld());
  EXPECT_EQ(Snapshot(dir.path()), before);
}

TEST(ReplacementTest, CommitPutsTheBytesInPlaceWithTheOldMode) {
  TempDir dir;
  const std::string path = dir.File("app.exe");
  WriteFile(path, Bytes{1, 2, 3});
  ASSERT_EQ(::chmod(path.c_str(), 0750), 0);
  auto replacement = Replacement::Begin(path);
  ASSERT_TRUE(replacement);
  FileStream stream = replacement->OpenStream();
  ASSERT_TRUE(stream.Write(Bytes{4, 5}));
  ASSERT_TRUE(stream.Close());
  ASSERT_TRUE(replacement->Commit());
  EXPECT_EQ(ReadFile(path), (Bytes{4, 5}));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750u);
  EXPECT_EQ(Snapshot(dir.path()).size(), 1u);
}

TEST(ReplacementTest, FailedStepsLeaveTheDestination) {
  // (A failed close is the stream's, which the tool checks before it commits.)
  for (const char* step : {"sync", "rename"}) {
    SCOPED_TRACE(step);
    TempDir dir;
    const std::string path = dir.File("app.exe");
    WriteFile(path, Bytes{1, 2, 3});
    FailingIo io;
    io.sync_fails = std::string(step) == "sync";
    io.rename_fails = std::string(step) == "rename";
    auto replacement = Replacement::Begin(path, io);
    ASSERT_TRUE(replacement);
    FileStream stream = replacement->OpenStream();
    stream.Write(Bytes{4, 5});
    stream.Close();
    EXPECT_FALSE(replacement->Commit());
    EXPECT_NE(errno, 0);
    EXPECT_EQ(ReadFile(path), (Bytes{1, 2, 3}));
    EXPECT_EQ(Snapshot(dir.path()).size(), 1u);
    EXPECT_FALSE(StopSignalsHeld());
  }
}

TEST(ReplacementTest, NoFileInAMissingFolder) {
  TempDir dir;
  EXPECT_FALSE(Replacement::Begin(dir.File("missing/app.exe")));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(StopSignalsHeld());
}

// The new file's name keeps only the start of a long destination name, within the limit of 255
// bytes for one name.
TEST(ReplacementTest, LongNamesStillGetANewFile) {
  TempDir dir;
  const std::string path = dir.File(std::string(250, 'n'));
  auto replacement = Replacement::Begin(path);
  ASSERT_TRUE(replacement);
  FileStream stream = replacement->OpenStream();
  ASSERT_TRUE(stream.Close());
  ASSERT_TRUE(replacement->Commit());
  EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace grafter
