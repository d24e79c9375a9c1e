#include "recase/recase_program.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "files/replace_file.h"
#include "kase/dictionary/word_file.h"
#include "kase/search_path.h"
#include "kase/testing/memory_file_system.h"
#include "recase/host_files.h"

namespace recase {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string ReadFd(int fd) {
  std::string bytes;
  lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(n));
  return bytes;
}

// A private directory with a dictionary and a configuration file, and recase run in-process
// with its standard streams in files.
class RecaseProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/recase-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    Write("words", "WriteLn\r\nMaxInt\r\nGet\r\nMemory\r\n");
    Write("KASE.CFG", "REM the initial class modes\r\n");
  }
  void TearDown() override {
    // Read-only directories and files must not stop the clean-up.
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      if (!entry.is_symlink()) chmod(entry.path().c_str(), 0755);
    fs::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
    fs::create_directories(fs::path(Path(name)).parent_path());
    std::ofstream(Path(name), std::ios::binary) << bytes;
    chmod(Path(name).c_str(), mode);
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Runs recase with `args`; names are taken relative to the test's directory, since each run
  // starts there (settings are found as kase finds them, from the current directory).
  RunResult RecaseIn(const std::vector<std::string>& args, const std::string& input = "") {
    RunResult run;
    const int in = memfd_create("in", 0);
    const int out = memfd_create("out", 0);
    const int err = memfd_create("err", 0);
    EXPECT_EQ(write(in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    lseek(in, 0, SEEK_SET);
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    ProgramContext context;
    context.input_fd = in;
    context.output_fd = out;
    context.error_fd = err;
    context.path_variable = "";
    context.own_directory = "";
    context.cores = 2;
    run.exit_code = RunRecase(args, context);
    fs::current_path(before);
    run.out = ReadFd(out);
    run.err = ReadFd(err);
    close(in);
    close(out);
    close(err);
    return run;
  }

  std::string dir_;
};

constexpr const char* kSource = "begin\r\n  writeln(maxint);\r\nend.\r\n";
constexpr const char* kRecased = "begin\r\n  WriteLn(MaxInt);\r\nend.\r\n";

TEST_F(RecaseProgramTest, StandardInputToStandardOutput) {
  const RunResult run = RecaseIn({}, kSource);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kRecased);
  EXPECT_EQ(run.err, "");
}

TEST_F(RecaseProgramTest, FilesGoToStandardOutputInArgumentOrderAndStayAsTheyAre) {
  Write("b.pas", kSource);
  Write("a.txt", "x");  // named files are taken whatever their name
  const RunResult run = RecaseIn({"b.pas", "a.txt"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, std::string(kRecased) + "X");
  EXPECT_EQ(Read("b.pas"), kSource);
}

TEST_F(RecaseProgramTest, CheckExitsOneWhenAFileWouldChangeAndChangesNothing) {
  Write("ok.pas", kRecased);
  Write("bad.pas", kSource);
  EXPECT_EQ(RecaseIn({"--check", "ok.pas"}).exit_code, 0);
  const RunResult run = RecaseIn({"--check", "ok.pas", "bad.pas"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Read("bad.pas"), kSource);
  EXPECT_EQ(RecaseIn({"--check"}, kSource).exit_code, 1);
  EXPECT_EQ(RecaseIn({"--check"}, kRecased).exit_code, 0);
}

TEST_F(RecaseProgramTest, ListNamesTheFilesThatWouldChange) {
  Write("src/ok.pas", kRecased);
  Write("src/bad.pas", kSource);
  Write("src/unit.PP", kSource);
  const RunResult run = RecaseIn({"-l", "src"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "src/bad.pas\nsrc/unit.PP\n");
  EXPECT_EQ(Read("src/bad.pas"), kSource);
}

TEST_F(RecaseProgramTest, DiffShowsChangedLinesWithContext) {
  Write("d.pas", "a;\nb;\nc;\nd;\ne;\nwriteln;\nf;\n");
  const RunResult run = RecaseIn({"-d", "--config", "none.cfg", "d.pas"});
  EXPECT_EQ(run.exit_code, 2);  // the missing configuration file
  Write("lower.cfg", "IDENTIFIERS=L\r\n");
  const RunResult lower = RecaseIn({"-d", "--config", "lower.cfg", "d.pas"});
  EXPECT_EQ(lower.exit_code, 0);
  EXPECT_EQ(lower.out, "");
  const RunResult diff = RecaseIn({"-d", "d.pas"});
  EXPECT_EQ(diff.exit_code, 0);
  EXPECT_EQ(diff.out,
            "--- d.pas\n+++ d.pas\n@@ -1,7 +1,7 @@\n-a;\n-b;\n-c;\n-d;\n-e;\n-writeln;\n-f;\n"
            "+A;\n+B;\n+C;\n+D;\n+E;\n+WriteLn;\n+F;\n");
  Write("e.pas", "x;\n1;\n2;\n3;\n4;\n5;\n6;\n7;\n8;\nwriteln");
  EXPECT_EQ(RecaseIn({"-d", "e.pas"}).out,
            "--- e.pas\n+++ e.pas\n@@ -1,4 +1,4 @@\n-x;\n+X;\n 1;\n 2;\n 3;\n"
            "@@ -7,4 +7,4 @@\n 6;\n 7;\n 8;\n-writeln\n\\ No newline at end of file\n"
            "+WriteLn\n\\ No newline at end of file\n");
}

TEST_F(RecaseProgramTest, WriteReplacesChangedFilesKeepingModeAndLineEnds) {
  Write("w.pas", kSource, 0640);
  Write("same.pas", kRecased, 0600);
  struct stat before;
  ASSERT_EQ(stat(Path("same.pas").c_str(), &before), 0);
  const RunResult run = RecaseIn({"-w", "-j", "1", "w.pas", "same.pas"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Read("w.pas"), kRecased);
  struct stat after;
  ASSERT_EQ(stat(Path("w.pas").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // A file with nothing to change is not rewritten.
  ASSERT_EQ(stat(Path("same.pas").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 4);
}

TEST_F(RecaseProgramTest, WriteThroughASymbolicLinkReplacesTheTarget) {
  Write("real/t.pas", kSource);
  fs::create_symlink("real/t.pas", Path("link.pas"));
  EXPECT_EQ(RecaseIn({"-w", "link.pas"}).exit_code, 0);
  EXPECT_TRUE(fs::is_symlink(Path("link.pas")));
  EXPECT_EQ(Read("real/t.pas"), kRecased);
}

TEST_F(RecaseProgramTest, ReadOnlyAndMissingFilesAreNamedAndTheOthersStillDone) {
  Write("ro.pas", kSource, 0444);
  Write("fine.pas", kSource);
  const RunResult run = RecaseIn({"-w", "ro.pas", "missing.pas", "fine.pas"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err,
            "recase: missing.pas: No such file or directory\n"
            "recase: ro.pas: Permission denied\n");
  EXPECT_EQ(Read("ro.pas"), kSource);
  EXPECT_EQ(Read("fine.pas"), kRecased);
}

TEST_F(RecaseProgramTest, WalkSkipsHiddenDirectoriesOtherNamesAndLoops) {
  Write("tree/b/x.inc", kSource);
  Write("tree/a.pas", kSource);
  Write("tree/.git/y.pas", kSource);
  Write("tree/notes.txt", kSource);
  Write("tree/c/z.DPR", kSource);
  fs::create_directory_symlink("..", Path("tree/b/loop"));
  const RunResult run = RecaseIn({"-l", "tree"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "tree/a.pas\ntree/b/x.inc\ntree/c/z.DPR\n");
}

TEST_F(RecaseProgramTest, OptionsThatMakeNoSenseExitTwoWithUsage) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--nope"},
                                             {"-w"},
                                             {"--check", "-w", "x.pas"},
                                             {"-j", "0", "x.pas"},
                                             {"-j"},
                                             {"--learn"},
                                             {"-o", "w", "x.pas"},
                                             {"--words"}}) {
    const RunResult run = RecaseIn(args);
    EXPECT_EQ(run.exit_code, 2) << args[0];
    EXPECT_NE(run.err.find("usage: recase"), std::string::npos) << args[0];
  }
  EXPECT_EQ(RecaseIn({"--help"}).exit_code, 0);
}

TEST_F(RecaseProgramTest, SettingsComeFromTheOptionsOrAsKaseFindsThem) {
  // KASE.CFG in the current directory, found without regard to case; other settings ignored.
  fs::remove(Path("KASE.CFG"));
  Write("kase.cfg", "AUTOSAVE 30\r\nIDENTIFIERS=C\r\nRESERVEDWORDS U\r\n");
  EXPECT_EQ(RecaseIn({}, "begin writeln end").out, "BEGIN Writeln END");
  Write("other.cfg", "NUMBERS=L\r\n");
  Write("other.words", "WRITELN\r\n");
  EXPECT_EQ(RecaseIn({"--config", "other.cfg", "--words", "other.words"}, "writeln $FF").out,
            "WRITELN $ff");
  // No dictionary anywhere and identifiers by the dictionary: an error, not capitals.
  fs::remove(Path("words"));
  fs::remove(Path("kase.cfg"));
  const RunResult run = RecaseIn({}, "x");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("no dictionary"), std::string::npos);
  EXPECT_EQ(RecaseIn({"--words", "missing"}, "x").err,
            "recase: missing: No such file or directory\n");
}

TEST_F(RecaseProgramTest, Cp866UpperCasesCyrillicAsKaseDoes) {
  Write("u.cfg", "STRINGS=U\r\n");
  const std::string text = "s := '\xA0\xE0';";
  EXPECT_EQ(RecaseIn({"--config", "u.cfg", "--cp866"}, text).out, "S := '\x80\x90';");
  EXPECT_EQ(RecaseIn({"--config", "u.cfg"}, text).out, "S := '\xA0\xE0';");
}

// Learn, save, load with kase's own loader: the same number of words, and the spellings of a
// dictionary given with --words win.
TEST_F(RecaseProgramTest, LearntDictionaryRoundTripsThroughKasesLoader) {
  Write("src/a.pas", "GetFileName(FileName); getfilename; x1 := TFooBar.Create;\n");
  Write("src/b.pp", "GetFileName; SetFileName; HTMLWriter; begin end\n");
  Write("base.words", "GETFILENAME\r\nZebra\r\n");
  const RunResult run = RecaseIn({"--learn", "-o", "learnt", "--words", "base.words", "src"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string learnt = Read("learnt");
  ASSERT_FALSE(learnt.empty());
  EXPECT_EQ(learnt.substr(0, 13), "GETFILENAME\r\n");  // longest first, the base's spelling
  EXPECT_NE(learnt.find("\r\nFileName\r\n"), std::string::npos);
  EXPECT_NE(learnt.find("\r\nHTML\r\n"), std::string::npos);
  EXPECT_NE(learnt.find("\r\nZebra\r\n"), std::string::npos);
  EXPECT_EQ(learnt.find("\r\nbegin\r\n"), std::string::npos);  // reserved words are no words

  kase::MemoryFileSystem files;
  files.Put("words", learnt);
  kase::WordLists loaded;
  struct NullConsole : kase::Console {
    void Write(std::string_view) override {}
  } console;
  EXPECT_EQ(kase::LoadWords(files, "words", loaded, console).exit_code, 0);
  EXPECT_EQ(run.out, "Words: " + std::to_string(loaded.TotalWords()) + "\n");
  // Saved again by kase, the file is the same.
  ASSERT_TRUE(kase::SaveWords(files, "words", loaded, console));
  EXPECT_EQ(files.Contents("words"), learnt);
  // And the learnt dictionary restores the sources.
  EXPECT_EQ(RecaseIn({"--words", "learnt"}, "tfoobar.create; sethtmlwriter").out,
            "TFooBar.Create; SetHTMLWriter");
}

// --learn merging into the dictionary it writes waits for the lock another writer holds, and
// keeps what that writer changed meanwhile: a word added, one respelt, one removed.
TEST_F(RecaseProgramTest, LearningIntoADictionaryKeepsAnotherWritersChanges) {
  Write("src/a.pas", "GetFileName(FileName); getfilename; SetFileName;\n");
  HostFileSystem files;
  kase::LockResult lock = files.LockForChange(Path("words"), std::chrono::milliseconds(0));
  ASSERT_EQ(lock.status, kase::LockStatus::kHeld);
  RunResult run;
  std::thread learn([&] { run = RecaseIn({"--learn", "-o", "words", "--words", "words", "src"}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The other writer's change, made while it holds the lock: the learnt words are not in yet.
  const std::string other = "MAXINT\r\nWriteLn\r\nMemory\r\nAdded\r\n";
  ASSERT_TRUE(files::ReplaceFile(Path("words"), other).ok());
  lock.lock.reset();
  learn.join();
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string learnt = Read("words");
  for (const char* word : {"\nMAXINT\r", "\nWriteLn\r", "\nMemory\r", "\nAdded\r", "\nFileName\r"})
    EXPECT_NE(("\n" + learnt).find(word), std::string::npos) << word;
  EXPECT_EQ(learnt.find("MaxInt"), std::string::npos);
  EXPECT_EQ(learnt.find("\nGet\r"), std::string::npos);  // removed meanwhile
}

// --learn -o through a link writes the file the link leads to, keeping its mode.
TEST_F(RecaseProgramTest, LearningIntoALinkWritesTheFileItLeadsTo) {
  Write("src/a.pas", "GetFileName(FileName);\n");
  Write("shared/words", "Zebra\r\n", 0664);
  fs::create_symlink("shared/words", Path("linked"));
  const RunResult run = RecaseIn({"--learn", "-o", "linked", "src"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(Path("linked")));
  EXPECT_NE(Read("shared/words").find("FileName\r\n"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(Path("shared/words").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
}

TEST(ReplaceFileContentsTest, AVanishedOrChangedFileIsNotWritten) {
  char pattern[] = "/tmp/recase-replace-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/v.pas";
  std::ofstream(path) << "old";
  ReadResult read = ReadWholeFile(path);
  ASSERT_EQ(read.error, "");
  // Changed behind recase's back: left as the other writer left it.
  std::ofstream(path) << "other writer";
  EXPECT_NE(ReplaceFileContents(path, "new", read.identity), "");
  // Gone: not brought back.
  read = ReadWholeFile(path);
  fs::remove(path);
  EXPECT_EQ(ReplaceFileContents(path, "new", read.identity), "No such file or directory");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::is_empty(pattern));
  fs::remove_all(pattern);
}

// A full disk: the file is either untouched or complete, and nothing is left beside it.
TEST(ReplaceFileContentsTest, AFullDiskLeavesTheFileAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  char pattern[] = "/tmp/recase-full-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  if (mount("tmpfs", pattern, "tmpfs", 0, "size=64k") != 0) {
    fs::remove(pattern);
    GTEST_SKIP() << "tmpfs cannot be mounted here";
  }
  const std::string path = std::string(pattern) + "/big.pas";
  const std::string old_text(40 * 1024, 'x');
  { std::ofstream(path, std::ios::binary) << old_text; }
  const ReadResult read = ReadWholeFile(path);
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(ReplaceFileContents(path, std::string(40 * 1024, 'X'), read.identity),
            "No space left on device");
  {
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              old_text);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(pattern), fs::directory_iterator()), 1);
  EXPECT_EQ(umount(pattern), 0);
  fs::remove(pattern);
}

}  // namespace
}  // namespace recase
