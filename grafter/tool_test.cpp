// Runs the built grafter program on files made in a temporary folder and checks its output
// bytes, its exit code and the files afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "grafter/test_fixtures.h"

namespace grafter {
namespace {

using testing::BlockBytes;
using testing::Bytes;
using testing::Concat;
using testing::ExecutableWithHeader;
using testing::Get32At;
using testing::IndexOffsetOf;
using testing::NeExecutable;
using testing::PlainText;
using testing::Put32At;
using testing::ReadFile;
using testing::Record;
using testing::TempDir;
using testing::WriteFile;

const std::string kBanner = "=== Grafter: resource copier for protected-mode programs ===\r\n";

Bytes Text(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

struct Outcome {
  int exit_code = -1;
  std::string out;
};

// Runs the program with exactly these arguments in `folder`.
Outcome RunGrafter(const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_ends[1], STDOUT_FILENO);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv;
    std::string program = GRAFTER_BINARY;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipe_ends[1]);
  Outcome outcome;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    outcome.out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

std::string Done(std::string_view dest) {
  return kBanner + "Installing new resources to " + std::string(dest) + " - done.\r\n";
}

class ToolTest : public ::testing::Test {
 protected:
  Outcome Run(const std::vector<std::string>& arguments) {
    return RunGrafter(arguments, dir_.path());
  }
  void Write(const std::string& name, const Bytes& bytes) { WriteFile(dir_.File(name), bytes); }
  Bytes Read(const std::string& name) { return ReadFile(dir_.File(name)); }
  bool Exists(const std::string& name) { return std::filesystem::exists(dir_.File(name)); }

  TempDir dir_;
};

// Keys of 0 and 255 bytes and a stored capacity above the reader's limit.
Bytes MixedSourceBlock() {
  return BlockBytes({{"", Text("empty key")}, {std::string(255, 'K'), Text("long key")}},
                    {.capacity = 20000, .growth_step = 8, .equal_keys_allowed = 1});
}

Bytes WithCapacity(Bytes block, uint16_t capacity) {
  const std::size_t at = IndexOffsetOf(block) + 2;
  block[at] = capacity & 0xFF;
  block[at + 1] = capacity >> 8;
  return block;
}

TEST_F(ToolTest, WrongArgumentCountsShowTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"one"}, {"one", "two", "three"}, {"one two\tthree"}, {" \t ", "one"}};
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.empty() ? "(none)" : arguments[0]);
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.out, kBanner + "Usage: Grafter <Source File> <Destination File>\r\n");
    EXPECT_EQ(outcome.exit_code, 0);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(ToolTest, NewDestinationHoldsExactlyTheSourceBlock) {
  Write("app.res", MixedSourceBlock());
  const Outcome outcome = Run({"app.res", "new.exe"});
  EXPECT_EQ(outcome.out, Done("new.exe"));
  EXPECT_EQ(outcome.exit_code, 0);
  // Everything as in the source, except the capacity now held as 16380.
  EXPECT_EQ(Read("new.exe"), WithCapacity(MixedSourceBlock(), 16380));
}

TEST_F(ToolTest, ArgumentsSplitAtBlanksAndControlCharacters) {
  Write("app.res", MixedSourceBlock());
  const Outcome outcome = Run({"\tapp.res\x01\x1F", " new.exe "});
  EXPECT_EQ(outcome.out, Done("new.exe"));
  EXPECT_TRUE(Exists("new.exe"));
  EXPECT_EQ(Run({"app.res \x7F"}).out, Done("\x7F"));  // 7Fh is no separator
}

TEST_F(ToolTest, MissingSourceTouchesNoDestination) {
  const Outcome outcome = Run({"missing.res", "new.exe"});
  EXPECT_EQ(outcome.out, kBanner + "Error opening Source File\r\n");
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_FALSE(Exists("new.exe"));
}

TEST_F(ToolTest, UnopenableDestinationIsReported) {
  Write("app.res", MixedSourceBlock());
  std::filesystem::create_directory(dir_.path() / "folder");
  for (const std::string dest : {"folder", "no-such-folder/app.exe"}) {
    SCOPED_TRACE(dest);
    const Outcome outcome = Run({"app.res", dest});
    EXPECT_EQ(outcome.out, kBanner + "Error opening Destination File\r\n");
    EXPECT_EQ(outcome.exit_code, 0);
  }
  EXPECT_EQ(Read("app.res"), MixedSourceBlock());
}

// Sets or clears the immutable flag, which keeps even root from writing; false if not allowed.
bool SetImmutable(const std::string& path, bool on) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  int flags = 0;
  bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(descriptor);
  return done;
}

TEST_F(ToolTest, ReadOnlyDestinationIsNeitherOpenedNorEmptied) {
  Write("app.res", MixedSourceBlock());
  Write("locked.exe", NeExecutable(300));
  const std::string locked = dir_.File("locked.exe");
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read);
  // Root writes to read-only files, so there only an immutable file stays locked.
  if (::geteuid() == 0 && !SetImmutable(locked, true)) {
    GTEST_SKIP() << "cannot lock a file against root here";
  }
  const Outcome outcome = Run({"app.res", "locked.exe"});
  if (::geteuid() == 0) SetImmutable(locked, false);
  EXPECT_EQ(outcome.out, kBanner + "Error opening Destination File\r\n");
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(Read("locked.exe"), NeExecutable(300));
}

TEST_F(ToolTest, ExecutableWithoutBlockLosesItsLastEightBytes) {
  const Bytes block = BlockBytes({{"ICON", Text("pixels")}});
  Write("app.res", block);
  Write("app.exe", NeExecutable(1000));
  const Outcome outcome = Run({"app.res", "app.exe"});
  EXPECT_EQ(outcome.out, Done("app.exe"));
  EXPECT_EQ(outcome.exit_code, 0);

  const Bytes after = Read("app.exe");
  const Bytes exe = NeExecutable(1000);
  ASSERT_EQ(after.size(), 1000 - 8 + block.size());
  EXPECT_TRUE(std::equal(exe.begin(), exe.end() - 8, after.begin()));
  EXPECT_EQ(Bytes(after.end() - 8, after.end() - 4), Text("FBBL"));
  EXPECT_EQ(Get32At(after, after.size() - 4), block.size());
  EXPECT_EQ(Bytes(after.begin() + 992, after.end()), block);

  // A second run finds the first run's block and writes it again at the same place.
  EXPECT_EQ(Run({"app.res", "app.exe"}).out, Done("app.exe"));
  EXPECT_EQ(Read("app.exe"), after);
}

// Megabytes of data take the kernel's file-to-file copy instead of the buffers.
TEST_F(ToolTest, LargeBlockArrivesByteForByte) {
  Bytes data(3 * 1024 * 1024 + 17);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i % 253);
  const Bytes block = BlockBytes({{"BIG", data}, {"SMALL", Text("tail")}});
  Write("big.res", block);
  Write("app.exe", NeExecutable(5000));
  EXPECT_EQ(Run({"big.res", "new.res"}).out, Done("new.res"));
  EXPECT_EQ(Read("new.res"), block);
  EXPECT_EQ(Run({"big.res", "app.exe"}).out, Done("app.exe"));
  const Bytes exe = NeExecutable(5000);
  EXPECT_EQ(Read("app.exe"), Concat(Bytes(exe.begin(), exe.end() - 8), block));
  // A file copied onto itself, where the kernel refuses overlapping ranges, stays as it was.
  EXPECT_EQ(Run({"big.res", "big.res"}).out, Done("big.res"));
  EXPECT_EQ(Read("big.res"), block);
}

TEST_F(ToolTest, BlockBeforeATrailerIsReplacedInPlace) {
  const Bytes exe = NeExecutable(400);
  const Bytes old_block = BlockBytes({{"OLD", Bytes(300, 'o')}});
  const Bytes trailer = Concat(Text("debug data"), Record("NB02", 10 + 8));
  Write("app.exe", Concat(Concat(exe, old_block), trailer));
  const Bytes new_block = BlockBytes({{"NEW", Text("short")}});
  Write("app.res", new_block);

  const Outcome outcome = Run({"app.res", "app.exe"});
  EXPECT_EQ(outcome.out, Done("app.exe"));
  // The new, shorter block starts where the old one did; the old block's tail and the trailer
  // stay, and the trailer still leads to the new block through the old back-link.
  const Bytes expected =
      Concat(Concat(exe, new_block),
             Concat(Bytes(old_block.begin() + new_block.size(), old_block.end()), trailer));
  EXPECT_EQ(Read("app.exe"), expected);
  EXPECT_EQ(Run({"app.res", "app.exe"}).out, Done("app.exe"));
  EXPECT_EQ(Read("app.exe"), expected);
}

TEST_F(ToolTest, SourceWithoutBlockGivesTheEmptyBlock) {
  Bytes empty_block = Text("FBPR");
  for (uint8_t byte : {19, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0})
    empty_block.push_back(byte);
  empty_block = Concat(empty_block, Record("FBBL", 27));
  // Sources whose search ends without a usable block simply have none.
  const std::vector<std::pair<std::string, Bytes>> sources = {
      {"text", PlainText()},
      {"PE executable", ExecutableWithHeader("PE", 300)},
      {"NE without block", NeExecutable(300)},
  };
  for (const auto& [name, source] : sources) {
    SCOPED_TRACE(name);
    Write("source", source);
    std::filesystem::remove(dir_.File("new.res"));
    EXPECT_EQ(Run({"source", "new.res"}).out, Done("new.res"));
    EXPECT_EQ(Read("new.res"), empty_block);
  }
}

TEST_F(ToolTest, UnsafeDestinationsAreLeftUntouched) {
  Write("app.res", MixedSourceBlock());
  Bytes mz_loop = NeExecutable(300);
  mz_loop[0x3C] = 0;
  const Bytes damaged_index = Concat(NeExecutable(300), WithCapacity(MixedSourceBlock(), 0));
  const std::vector<std::tuple<std::string, Bytes, std::string>> cases = {
      {"MZ header pointing at itself", mz_loop, "its headers and trailing records run in a loop"},
      {"PE executable", ExecutableWithHeader("PE", 300),
       "it is an executable but not an NE executable"},
      {"LE executable", ExecutableWithHeader("LE", 300),
       "it is an executable but not an NE executable"},
      {"back-link before the start", Concat(NeExecutable(300), Record("FBBL", 1000)),
       "its headers or trailing records point outside the file"},
      {"back-link into code", Concat(NeExecutable(300), Record("FBBL", 108)),
       "its trailing records lead to no resource block"},
      {"damaged index", damaged_index, "its resource index is damaged"},
  };
  for (const auto& [name, dest, reason] : cases) {
    SCOPED_TRACE(name);
    Write("dest.exe", dest);
    const Outcome outcome = Run({"app.res", "dest.exe"});
    EXPECT_EQ(outcome.out, kBanner + "Destination File not changed: " + reason + ".\r\n");
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(Read("dest.exe"), dest);
  }
}

TEST_F(ToolTest, DamagedSourceIndexIsRefusedBeforeTheDestination) {
  Bytes source = MixedSourceBlock();
  Put32At(source, IndexOffsetOf(source) + 6, 0xFFFFFFFF);  // first entry at position -1
  Write("bad.res", source);
  Write("app.exe", NeExecutable(300));
  for (const std::string dest : {"app.exe", "new.exe"}) {
    SCOPED_TRACE(dest);
    const Outcome outcome = Run({"bad.res", dest});
    EXPECT_EQ(outcome.out, kBanner + "Source File not used: its resource index is damaged.\r\n");
    EXPECT_EQ(outcome.exit_code, 1);
  }
  EXPECT_EQ(Read("app.exe"), NeExecutable(300));
  EXPECT_FALSE(Exists("new.exe"));
}

TEST_F(ToolTest, NamedPipeWithoutWriterDoesNotHang) {
  ASSERT_EQ(::mkfifo(dir_.File("pipe").c_str(), 0600), 0);
  const Outcome outcome = Run({"pipe", "new.res"});
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.out, Done("new.res"));  // an empty pipe holds no block
  EXPECT_EQ(Read("new.res").size(), 27u);
}

TEST_F(ToolTest, FullDiskIsReported) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Write("app.res", MixedSourceBlock());
  const Outcome outcome = Run({"app.res", "/dev/full"});
  EXPECT_EQ(outcome.out, kBanner + "Error writing Destination File\r\n");
  EXPECT_EQ(outcome.exit_code, 2);
}

TEST_F(ToolTest, NamesAreCutAt79CharactersWhenOpened) {
  const std::string source(79, 's');
  const std::string dest = std::string(79, 'd');
  Write(source, MixedSourceBlock());
  const std::string typed_dest = dest + "-beyond-79";
  const Outcome outcome = Run({source + "-beyond-79", typed_dest});
  EXPECT_EQ(outcome.out, Done(typed_dest));  // the line names the destination as typed
  EXPECT_TRUE(Exists(dest));
  EXPECT_FALSE(Exists(typed_dest));
}

}  // namespace
}  // namespace grafter
