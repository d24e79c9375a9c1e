#include "ide/host_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace ide {
namespace {

class HostFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("ide_host_files_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  HostFiles files_;
};

TEST_F(HostFilesTest, WritesAndReadsBytesUnchanged) {
  std::string path = (dir_ / "a.pas").string();
  EXPECT_EQ(files_.Read(path).status, ReadStatus::kMissing);
  const std::string bytes("begin\r\n\0\x1a\xff", 10);
  ASSERT_TRUE(files_.Write(path, bytes));
  FileContents back = files_.Read(path);
  EXPECT_EQ(back.status, ReadStatus::kOk);
  EXPECT_EQ(back.bytes, bytes);
  ASSERT_TRUE(files_.Write(path, "x"));
  EXPECT_EQ(files_.Read(path).bytes, "x");
}

TEST_F(HostFilesTest, ReportsWhatCannotBeReadOrWritten) {
  EXPECT_FALSE(files_.Write((dir_ / "no" / "such" / "dir.pas").string(), "x"));
  EXPECT_FALSE(files_.Write(dir_.string(), "x"));
  EXPECT_EQ(files_.Read(dir_.string()).status, ReadStatus::kFailed);
}

}  // namespace
}  // namespace ide
