#include "files/file_lock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>

#include "files/replace_file.h"

namespace files {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/files-lock-XXXXXX";
    dir_ = mkdtemp(pattern);
    words_ = (dir_ / "words").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string words_;
};

// flock() locks belong to an open file, so two locks of one process exclude each other as two
// processes' locks do.
TEST_F(FileLockTest, ASecondTakerWaitsThenGivesUpWhileTheFirstHoldsIt) {
  ASSERT_TRUE(ReplaceFile(words_, "Alpha\n").ok());
  {
    FileLock first = FileLock::Take(words_, milliseconds(0));
    ASSERT_TRUE(first.held());
    // As long as kase's popup waits, and long enough for the pauses between tries to have
    // reached their longest.
    const auto start = std::chrono::steady_clock::now();
    FileLock second = FileLock::Take(words_, milliseconds(1500));
    EXPECT_EQ(second.state(), FileLock::State::kBusy);
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(1500));
  }
  EXPECT_TRUE(FileLock::Take(words_, milliseconds(0)).held());
}

// The holder replaces the file and lets go; a waiter that opened the old file must end up holding
// the new one, or a third taker would get the new file's lock beside it.
TEST_F(FileLockTest, TheLockFollowsTheFileThroughAReplacement) {
  ASSERT_TRUE(ReplaceFile(words_, "Alpha\n").ok());
  auto first = std::make_unique<FileLock>(FileLock::Take(words_, milliseconds(0)));
  ASSERT_TRUE(first->held());
  std::future<FileLock> waiter =
      std::async(std::launch::async, [&] { return FileLock::Take(words_, milliseconds(5000)); });
  // Long enough for the waiter to have opened the old file.
  EXPECT_EQ(waiter.wait_for(milliseconds(100)), std::future_status::timeout);
  ASSERT_TRUE(ReplaceFile(words_, "Alpha\nBravo\n").ok());
  first.reset();
  FileLock second = waiter.get();
  ASSERT_TRUE(second.held());
  EXPECT_EQ(FileLock::Take(words_, milliseconds(0)).state(), FileLock::State::kBusy);
}

// Where no file exists yet, the folder is locked; the first writer creates the file under that
// lock, and the next taker locks the file.
TEST_F(FileLockTest, AMissingFileIsLockedThroughItsFolder) {
  auto first = std::make_unique<FileLock>(FileLock::Take(words_, milliseconds(0)));
  ASSERT_TRUE(first->held());
  EXPECT_EQ(FileLock::Take(words_, milliseconds(20)).state(), FileLock::State::kBusy);
  std::future<FileLock> waiter =
      std::async(std::launch::async, [&] { return FileLock::Take(words_, milliseconds(5000)); });
  EXPECT_EQ(waiter.wait_for(milliseconds(100)), std::future_status::timeout);
  ASSERT_TRUE(ReplaceFile(words_, "Alpha\n").ok());
  first.reset();
  FileLock second = waiter.get();
  ASSERT_TRUE(second.held());
  EXPECT_EQ(FileLock::Take(words_, milliseconds(0)).state(), FileLock::State::kBusy);
  // A link to a missing file locks the folder the link leads into.
  fs::create_directory(dir_ / "real");
  fs::create_symlink("real/gone", dir_ / "link");
  FileLock through_link = FileLock::Take((dir_ / "link").string(), milliseconds(0));
  ASSERT_TRUE(through_link.held());
  EXPECT_EQ(FileLock::Take((dir_ / "real" / "other").string(), milliseconds(0)).state(),
            FileLock::State::kBusy);
}

// The holder's own replacement takes the lock along: until the holder lets go, no other writer
// gets the new file (nor a file it creates where none was).
TEST_F(FileLockTest, TheHoldersReplacementKeepsTheLock) {
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "replaced" : "created");
    fs::remove(words_);
    if (exists) {
      ASSERT_TRUE(ReplaceFile(words_, "Alpha\n").ok());
    }
    {
      FileLock lock = FileLock::Take(words_, milliseconds(0));
      ASSERT_TRUE(lock.held());
      Replacement replacement = Replacement::Begin(words_);
      ASSERT_TRUE(replacement.Write("Alpha\nBravo\n"));
      ASSERT_TRUE(replacement.Commit(&lock).ok());
      EXPECT_TRUE(lock.held());
      EXPECT_EQ(FileLock::Take(words_, milliseconds(0)).state(), FileLock::State::kBusy);
    }
    EXPECT_TRUE(FileLock::Take(words_, milliseconds(0)).held());
    EXPECT_EQ(Contents(words_), "Alpha\nBravo\n");
  }
}

TEST_F(FileLockTest, WhatCannotBeLocked) {
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0644), 0);
  const struct {
    std::string path;
    Status status;
  } cases[] = {
      {(dir_ / "fifo").string(), Status::NotRegularFile()},  // no wait for a writer
      {"/dev/null", Status::NotRegularFile()},
      {(dir_ / "missing" / "words").string(), Status::SystemError(ENOENT)},
  };
  for (const auto& c : cases) {
    FileLock lock = FileLock::Take(c.path, milliseconds(0));
    EXPECT_EQ(lock.state(), FileLock::State::kFailed) << c.path;
    EXPECT_EQ(lock.status().kind, c.status.kind) << c.path;
    EXPECT_EQ(lock.status().error, c.status.error) << c.path;
  }
}

// Processes that each add their own words under the lock, 30 rounds each, all at once: each
// reads the file, adds a line and replaces the file. No line is lost.
TEST_F(FileLockTest, WritersTakingTurnsLoseNoWord) {
  constexpr int kWriters = 4, kRounds = 30;
  ASSERT_TRUE(ReplaceFile(words_, "").ok());
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    if (pid == 0) {
      for (int round = 0; round < kRounds; ++round) {
        FileLock lock = FileLock::Take(words_, milliseconds(10'000));
        if (!lock.held()) _exit(1);
        const std::string line =
            "Writer" + std::string(1, static_cast<char>('A' + w)) + std::to_string(round) + "\n";
        if (!ReplaceFile(words_, Contents(words_) + line).ok()) _exit(2);
      }
      _exit(0);
    }
    writers.push_back(pid);
  }
  for (pid_t pid : writers) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> lines;
  std::istringstream in(Contents(words_));
  for (std::string line; std::getline(in, line);)
    lines.insert(line);
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(kWriters * kRounds));
  // Nothing beside the word file either.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace files
