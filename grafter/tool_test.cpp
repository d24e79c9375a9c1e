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
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "grafter/failing_io.h"
#include "grafter/test_fixtures.h"
#include "grafter/tool.h"

namespace grafter {
namespace {

using testing::BlockBytes;
using testing::Bytes;
using testing::Concat;
using testing::DosHeaderBefore;
using testing::ExecutableWithHeader;
using testing::FailingIo;
using testing::Get32At;
using testing::IndexOffsetOf;
using testing::JumpingChain;
using testing::NeExecutable;
using testing::PlainText;
using testing::Put32At;
using testing::ReadFile;
using testing::Record;
using testing::Snapshot;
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
  // Sources whose search ends cleanly without a block simply have none.
  const std::vector<std::pair<std::string, Bytes>> sources = {
      {"text", PlainText()},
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

// A device cannot be replaced by a complete new file, so it is not written at all.
TEST_F(ToolTest, DeviceDestinationIsRefused) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Write("app.res", MixedSourceBlock());
  const Outcome outcome = Run({"app.res", "/dev/full"});
  EXPECT_EQ(outcome.out, kBanner + "Destination File not changed: it is not a regular file.\r\n");
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

// Runs the command inside this process, so that its file calls can be made to fail.
Outcome RunHere(const std::vector<std::string>& arguments, const FileIo& io = SystemIo()) {
  std::ostringstream out;
  const int code = grafter::RunGrafter(std::span<const std::string>(arguments), out, io);
  return {code, out.str()};
}

// The data that a run must leave behind: every file of the folder with its bytes, those not
// named in `changed` exactly as they were, and nothing more.
std::map<std::string, Bytes> Expected(std::map<std::string, Bytes> before,
                                      const std::map<std::string, Bytes>& changed) {
  for (const auto& [name, bytes] : changed)
    before[name] = bytes;
  return before;
}

// A block followed by debug data and an "NB02" record whose size leads back to the block's
// back-link, after an NE executable of `exe_size` bytes.
Bytes ExecutableWithTrailer(std::size_t exe_size, const Bytes& block) {
  Bytes debug;
  for (int i = 0; i < 20; ++i)
    testing::AppendText(debug, "debug data ");
  return Concat(Concat(Concat(NeExecutable(exe_size), block), debug),
                Record("NB02", static_cast<uint32_t>(debug.size() + 8)));
}

Bytes LargeData(std::size_t size) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i)
    data[i] = static_cast<uint8_t>(i * 31 + i / 4099);
  return data;
}

Bytes Elf(std::size_t size) {
  Bytes bytes = Text(
      "\x7F"
      "ELF\x02\x01\x01");
  bytes.resize(size, 0);
  for (std::size_t i = 16; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(i % 7 == 0 ? 0 : 'a' + i % 26);
  return bytes;
}

struct FaultCase {
  std::string name;
  std::map<std::string, Bytes> files;  // written first, by path relative to the folder
  std::string source;
  std::string dest;
  std::string line;  // the line after the banner; "$DEST" stands for the destination as typed
  int exit_code = 1;
  std::map<std::string, Bytes> changed;  // files that differ afterwards or are new
  FailingIo io;
  bool read_only_dest = false;
};

FaultCase Case(std::string name, std::string source, std::string dest) {
  FaultCase c;
  c.name = std::move(name);
  c.source = std::move(source);
  c.dest = std::move(dest);
  return c;
}

FailingIo Failing(bool sync, bool close, bool rename) {
  FailingIo io;
  io.sync_fails = sync;
  io.close_fails = close;
  io.rename_fails = rename;
  return io;
}

// The runs that once damaged data, each with what it must do now. `folder_length` is the length
// of the folder's absolute path, so that names can be made long where they have to be.
std::vector<FaultCase> FaultCases(std::size_t folder_length) {
  std::vector<FaultCase> cases;
  const Bytes small_block = BlockBytes({{"ICON", Text("pixels")}});
  const Bytes long_block = BlockBytes({{"ICON", Bytes(600, 'p')}, {"MENU", Text("menu")}});
  const Bytes exe = NeExecutable(400);
  const Bytes exe_with_block = Concat(exe, small_block);

  {  // 1. A destination named by an 86-character absolute path, whose first 79 characters name
     // another file, and a source whose first 79 characters name a different source.
    const std::string sub(79 - folder_length - 1 - 1 - 8, 'n');
    FaultCase c = Case("1: names longer than 79 characters", sub + "/resources-for-application.res",
                       sub + "/application.exe");
    c.files = {{c.source, long_block},
               {sub + "/resource", BlockBytes({{"DECOY", Text("wrong source")}})},
               {c.dest, exe_with_block},
               {sub + "/applicat", Text("an unrelated file")}};
    c.line = "Installing new resources to $DEST - done.";
    c.exit_code = 0;
    c.changed = {{c.dest, Concat(exe, long_block)}};
    cases.push_back(c);
  }
  {  // 2. A longer block in front of debug data and an "NB02" record.
    FaultCase c = Case("2: longer block before trailing records", "long.res", "app.exe");
    c.files = {{"long.res", long_block}, {"app.exe", ExecutableWithTrailer(400, small_block)}};
    c.line =
        "Destination File not changed: the new resources do not fit in front of the records "
        "after its resource block.";
    cases.push_back(c);
  }
  // 3. Damaged sources, which were taken as having no block.
  Bytes mz_past_end = NeExecutable(300);
  mz_past_end[0x3C] = 0xFF;
  mz_past_end[0x3D] = 0x7F;
  Bytes cut_short = Concat(NeExecutable(300), small_block);
  cut_short.resize(50);
  const std::vector<std::tuple<std::string, Bytes, std::string>> damaged_sources = {
      {"loop", Concat(exe, Record("FBBL", 8)), "its headers and trailing records run in a loop"},
      {"before the start", Concat(exe, Record("FBBL", 1000)),
       "its headers or trailing records point outside the file"},
      {"past the end", mz_past_end, "its headers or trailing records point outside the file"},
      {"dead end", Concat(exe, Record("FBBL", 108)),
       "its trailing records lead to no resource block"},
      {"truncated NE file", cut_short, "it is an executable but not an NE executable"},
      {"MZ leading to PE", ExecutableWithHeader("PE", 300),
       "it is an executable but not an NE executable"},
  };
  for (const auto& [name, source, reason] : damaged_sources) {
    FaultCase c = Case("3: damaged source, " + name, "bad.res", "app.exe");
    c.files = {{"bad.res", source}, {"app.exe", exe_with_block}};
    c.line = "Source File not used: " + reason + ".";
    cases.push_back(c);
  }
  {  // 4. Failures half-way: a read of the source, a write of the result, after the first MiB.
    const Bytes big_block = BlockBytes({{"BIG", LargeData(3 << 20)}});
    FaultCase c = Case("4: source read fails", "big.res", "app.exe");
    c.files = {{"big.res", big_block}, {"app.exe", exe_with_block}};
    c.io.read_fails_at = (1 << 20) + 1000;
    c.line = "Error reading Source File; Destination File not changed.";
    cases.push_back(c);
    c.name = "4: write fails";
    c.io = FailingIo{};
    c.io.write_fails_at = 2 << 20;
    c.line = "Error writing Destination File (No space left on device); it was not changed.";
    cases.push_back(c);
    c.name = "4: write fails on a new destination";
    c.dest = "new.exe";
    c.files.erase("app.exe");
    cases.push_back(c);
  }
  {  // 5. Records that jump between the two halves of a file, as source and as destination.
    const Bytes hostile = JumpingChain(600, small_block);
    const std::string too_long = "its headers and trailing records run on too long";
    FaultCase c = Case("5: jumping records as source", "hostile", "app.exe");
    c.files = {{"hostile", hostile}, {"app.exe", exe_with_block}};
    c.line = "Source File not used: " + too_long + ".";
    cases.push_back(c);
    c = Case("5: jumping records as destination", "app.res", "hostile");
    c.files = {{"hostile", hostile}, {"app.res", long_block}};
    c.line = "Destination File not changed: " + too_long + ".";
    cases.push_back(c);
  }
  {  // 6. A read-only destination, whoever runs the tool.
    FaultCase c = Case("6: read-only destination", "app.res", "app.exe");
    c.files = {{"app.res", long_block}, {"app.exe", exe_with_block}};
    c.read_only_dest = true;
    c.line = "Error opening Destination File";
    c.exit_code = 0;
    cases.push_back(c);
  }
  {  // 7. "MZ" whose word at 3Ch points straight at a block header, as source and destination.
    FaultCase c = Case("7: DOS header before a block, as source", "dos.res", "new.res");
    c.files = {{"dos.res", DosHeaderBefore(long_block)}};
    c.line = "Installing new resources to $DEST - done.";
    c.exit_code = 0;
    c.changed = {{"new.res", long_block}};
    cases.push_back(c);
    c.name = "7: DOS header before a block, as destination";
    c.source = "app.res";
    c.dest = "dos.exe";
    c.files = {{"app.res", long_block}, {"dos.exe", DosHeaderBefore(small_block)}};
    c.changed = {{"dos.exe", DosHeaderBefore(long_block)}};
    cases.push_back(c);
  }
  {  // 8. Layouts that are no records at all: the block goes over the start of the file.
    for (const auto& [name, dest] : {std::pair{"text", PlainText()}, {"ELF", Elf(2000)}}) {
      FaultCase c = Case(std::string("8: ") + name + " destination", "app.res", "dest");
      c.files = {{"app.res", small_block}, {"dest", dest}};
      c.line = "Installing new resources to $DEST - done.";
      c.exit_code = 0;
      Bytes after = small_block;
      if (dest.size() > after.size()) {
        after.insert(after.end(), dest.begin() + static_cast<std::ptrdiff_t>(after.size()),
                     dest.end());
      }
      c.changed = {{"dest", after}};
      cases.push_back(c);
    }
  }
  return cases;
}

TEST_F(ToolTest, RunsThatOnceDamagedDataKeepIt) {
  const std::string folder = dir_.path().string();
  for (const FaultCase& c : FaultCases(folder.size())) {
    SCOPED_TRACE(c.name);
    TempDir case_dir;
    ASSERT_EQ(case_dir.path().string().size(), folder.size());
    for (const auto& [name, bytes] : c.files) {
      std::filesystem::create_directories((case_dir.path() / name).parent_path());
      WriteFile(case_dir.File(name), bytes);
    }
    if (c.read_only_dest) {
      std::filesystem::permissions(case_dir.File(c.dest), std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::group_read |
                                                              std::filesystem::perms::others_read);
    }
    const auto before = Snapshot(case_dir.path());
    const std::string dest = case_dir.File(c.dest);
    const Outcome outcome = RunHere({case_dir.File(c.source), dest}, c.io);
    std::string line = c.line;
    if (const auto at = line.find("$DEST"); at != std::string::npos) line.replace(at, 5, dest);
    EXPECT_EQ(outcome.out, kBanner + line + "\r\n");
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_EQ(Snapshot(case_dir.path()), Expected(before, c.changed));
  }
}

TEST_F(ToolTest, LongNamesPrintAsTypedUpTo255Characters) {
  // A name of 300 characters is opened whole; the result line shows its first 255.
  const std::string sub(150, 's');
  std::filesystem::create_directory(dir_.path() / sub);
  const std::string dest = sub + "/" + std::string(149, 'd');
  Write("app.res", MixedSourceBlock());
  const Outcome outcome = Run({"app.res", dest});
  EXPECT_EQ(outcome.out, Done(dest.substr(0, 255)));
  EXPECT_EQ(Read(dest), WithCapacity(MixedSourceBlock(), 16380));
}

TEST_F(ToolTest, DamagedSourceIsRefusedBeforeANewDestinationIsMade) {
  Write("bad.res", Concat(NeExecutable(300), Record("FBBL", 8)));
  const Outcome outcome = Run({"bad.res", "new.exe"});
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(Snapshot(dir_.path()).size(), 1u);
}

// Every read and write the run makes, failed in turn at places spread over the source, the
// destination and the result (before, inside and after the first MiB): the destination keeps
// its bytes and no other file is left.
TEST_F(ToolTest, FailedReadsAndWritesLeaveEverythingAsItWas) {
  const int64_t mib = 1 << 20;
  const Bytes big_block = BlockBytes({{"BIG", LargeData(3 * mib / 2)}, {"SMALL", Text("tail")}});
  const Bytes old_block = BlockBytes({{"OLD", LargeData(2 * mib)}});
  const Bytes exe = NeExecutable(5 * mib / 4);
  Write("big.res", big_block);
  Write("app.exe", Concat(Concat(exe, old_block), Text("bytes after the block")));
  const auto before = Snapshot(dir_.path());
  // Within the source, the executable's code, its old block and the bytes after it.
  const int64_t offsets[] = {0,
                             7,
                             12,
                             4096,
                             40000,
                             mib + 3,
                             5 * mib / 4 + 1,
                             2 * mib + 20,
                             3 * mib + 100,
                             13 * mib / 4 + 5};
  int not_reached = 0;
  for (const bool new_destination : {false, true}) {
    const std::string dest = dir_.File(new_destination ? "new.exe" : "app.exe");
    for (const int64_t offset : offsets) {
      for (const bool reading : {true, false}) {
        SCOPED_TRACE(std::string(reading ? "read" : "write") + " failing at " +
                     std::to_string(offset) + (new_destination ? " (new)" : ""));
        FailingIo io;
        (reading ? io.read_fails_at : io.write_fails_at) = offset;
        const Outcome outcome = RunHere({dir_.File("big.res"), dest}, io);
        // Some places are never read or written (past the end of the new file): the run then
        // succeeds, and its result is undone for the next one.
        if (outcome.exit_code == 0) {
          ++not_reached;
          std::filesystem::remove(dir_.File("new.exe"));
          for (const auto& [name, bytes] : before)
            Write(name, bytes);
          continue;
        }
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_NE(outcome.out.find(reading ? "Error reading" : "Error writing"), std::string::npos)
            << outcome.out;
        EXPECT_EQ(Snapshot(dir_.path()), before);
      }
    }
  }
  // Only a new destination, which is read not at all and written only up to the end of the
  // 1.5 MiB block, leaves places unreached: 3 reads and 3 writes.
  EXPECT_EQ(not_reached, 6);
  // Syncing, closing and renaming the new file fail last.
  for (const auto& [name, io] : {std::pair{"sync", Failing(true, false, false)},
                                 {"close", Failing(false, true, false)},
                                 {"rename", Failing(false, false, true)}}) {
    SCOPED_TRACE(name);
    const Outcome outcome = RunHere({dir_.File("big.res"), dir_.File("app.exe")}, io);
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.out.rfind(kBanner + "Error ", 0), 0u) << outcome.out;
    EXPECT_EQ(Snapshot(dir_.path()), before);
  }
  // Without a failure the same run goes through, so the failures above were the only cause.
  EXPECT_EQ(RunHere({dir_.File("big.res"), dir_.File("app.exe")}).exit_code, 0);
}

// Mounts a small memory file system at `at` for the life of the object, when allowed (root).
class SmallFileSystem {
 public:
  SmallFileSystem(const std::filesystem::path& at, std::string_view size) : at_(at) {
    std::filesystem::create_directory(at_);
    const std::string command =
        "mount -t tmpfs -o size=" + std::string(size) + " tmpfs '" + at_.string() + "' 2>/dev/null";
    mounted_ = ::geteuid() == 0 && std::system(command.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) std::system(("umount '" + at_.string() + "'").c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

TEST_F(ToolTest, FullFileSystemLeavesTheDestinationAsItWas) {
  SmallFileSystem disk(dir_.path() / "disk", "1m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root; full disk not tried";
  Write("big.res", BlockBytes({{"BIG", LargeData(800 * 1024)}}));
  const Bytes exe = Concat(NeExecutable(300 * 1024), BlockBytes({{"OLD", Text("old")}}));
  Write("disk/app.exe", exe);
  const auto before = Snapshot(dir_.path());
  for (const std::string dest : {"disk/app.exe", "disk/new.exe"}) {
    SCOPED_TRACE(dest);
    const Outcome outcome = Run({"big.res", dest});
    EXPECT_EQ(outcome.out, kBanner +
                               "Error writing Destination File (No space left on device); it was "
                               "not changed.\r\n");
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(Snapshot(dir_.path()), before);
  }
  // The same run with room to spare goes through.
  Write("small.res", BlockBytes({{"SMALL", Text("fits")}}));
  EXPECT_EQ(Run({"small.res", "disk/app.exe"}).exit_code, 0);
}

TEST_F(ToolTest, LinkModeAndOwnerAreKept) {
  const Bytes block = BlockBytes({{"ICON", Text("pixels")}});
  Write("app.res", block);
  std::filesystem::create_directory(dir_.path() / "real");
  Write("real/app.exe", NeExecutable(500));
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(dir_.File("real/app.exe").c_str(), 1234, 5678), 0);
  }
  ASSERT_EQ(::chmod(dir_.File("real/app.exe").c_str(), 04751), 0);
  std::filesystem::create_symlink("real/app.exe", dir_.path() / "link.exe");

  const Outcome outcome = Run({"app.res", "link.exe"});
  EXPECT_EQ(outcome.out, Done("link.exe"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.path() / "link.exe"));
  EXPECT_EQ(std::filesystem::read_symlink(dir_.path() / "link.exe"), "real/app.exe");
  const Bytes exe = NeExecutable(500);
  EXPECT_EQ(Read("real/app.exe"), Concat(Bytes(exe.begin(), exe.end() - 8), block));
  struct stat info {};
  ASSERT_EQ(::stat(dir_.File("real/app.exe").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 04751u);
  if (root) {
    EXPECT_EQ(info.st_uid, 1234u);
    EXPECT_EQ(info.st_gid, 5678u);
  }
  // The source, the link and the file: nothing left beside them.
  const auto files = Snapshot(dir_.path());
  EXPECT_EQ(files.size(), 3u);
}

TEST_F(ToolTest, HardLinkKeepsTheOldBytes) {
  Write("app.res", BlockBytes({{"ICON", Text("pixels")}}));
  Write("app.exe", NeExecutable(500));
  std::filesystem::create_hard_link(dir_.path() / "app.exe", dir_.path() / "other-name.exe");
  EXPECT_EQ(Run({"app.res", "app.exe"}).exit_code, 0);
  EXPECT_NE(Read("app.exe"), NeExecutable(500));
  EXPECT_EQ(Read("other-name.exe"), NeExecutable(500));
  EXPECT_EQ(std::filesystem::hard_link_count(dir_.path() / "app.exe"), 1u);
}

TEST_F(ToolTest, NewDestinationTakesTheUsualPermissions) {
  Write("app.res", BlockBytes({{"ICON", Text("pixels")}}));
  const mode_t previous = ::umask(022);
  const Outcome outcome = Run({"app.res", "new.res"});
  ::umask(previous);
  EXPECT_EQ(outcome.exit_code, 0);
  struct stat info {};
  ASSERT_EQ(::stat(dir_.File("new.res").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// The destination itself may be written, but no new file can be made beside it: it is not
// written in place either, since a failure there would leave it half changed.
TEST_F(ToolTest, FolderWithoutRoomForANewFileLeavesTheDestination) {
  std::filesystem::create_directory(dir_.path() / "locked");
  Write("locked/app.exe", NeExecutable(300));
  Write("app.res", BlockBytes({{"ICON", Text("pixels")}}));
  const std::string folder = (dir_.path() / "locked").string();
  const bool root = ::geteuid() == 0;
  if (root) {
    if (!SetImmutable(folder, true)) GTEST_SKIP() << "cannot lock a folder against root here";
  } else {
    std::filesystem::permissions(
        folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  const Outcome outcome = Run({"app.res", "locked/app.exe"});
  if (root) SetImmutable(folder, false);
  EXPECT_EQ(outcome.out.rfind(kBanner + "Destination File not changed: no new file can be made "
                                        "beside it (",
                              0),
            0u)
      << outcome.out;
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(Read("locked/app.exe"), NeExecutable(300));
  EXPECT_EQ(Snapshot(dir_.path()).size(), 2u);
}

}  // namespace
}  // namespace grafter
