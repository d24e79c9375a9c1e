#include "recase/recase_program.h"

#include <fcntl.h>
#include <pty.h>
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
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "casing/dictionary/word_file.h"
#include "casing/search_path.h"
#include "casing/testing/memory_file_system.h"
#include "files/replace_file.h"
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
  RunResult RecaseIn(const std::vector<std::string>& args, const std::string& input = "",
                     const std::string& folder = "") {
    RunResult run;
    const int in = memfd_create("in", 0);
    const int out = memfd_create("out", 0);
    const int err = memfd_create("err", 0);
    EXPECT_EQ(write(in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    lseek(in, 0, SEEK_SET);
    const fs::path before = fs::current_path();
    fs::current_path(folder.empty() ? dir_ : Path(folder));
    ProgramContext context;
    context.input_fd = in;
    context.output_fd = out;
    context.error_fd = err;
    context.path_variable = "";
    context.own_directory = "";
    context.cores = 2;
    context.memory_bytes = memory_bytes_;
    context.term = term_;
    context.no_color = no_color_;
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
  uint64_t memory_bytes_ = std::numeric_limits<uint64_t>::max();
  std::string term_;
  bool no_color_ = false;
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

TEST_F(RecaseProgramTest, ColourOfTheDiffFollowsColorAndNeverGoesIntoAFileUnderAuto) {
  Write("d.pas", "writeln;\n");
  const std::string plain = "--- d.pas\n+++ d.pas\n@@ -1,1 +1,1 @@\n-writeln;\n+WriteLn;\n";
  term_ = "xterm-256color";
  EXPECT_EQ(RecaseIn({"-d", "d.pas"}).out, plain);  // auto: standard output is a file
  EXPECT_EQ(RecaseIn({"-d", "--color=auto", "d.pas"}).out, plain);
  EXPECT_EQ(RecaseIn({"-d", "--color=never", "d.pas"}).out, plain);
  const std::string coloured =
      "\x1b[1m--- d.pas\x1b[m\n\x1b[1m+++ d.pas\x1b[m\n\x1b[36m@@ -1,1 +1,1 @@\x1b[m\n"
      "\x1b[31m-writeln;\x1b[m\n\x1b[32m+WriteLn;\x1b[m\n";
  EXPECT_EQ(RecaseIn({"-d", "--color=always", "d.pas"}).out, coloured);
  EXPECT_EQ(RecaseIn({"--color", "-d", "d.pas"}).out, coloured);  // alone: always
  // Asked for, colour comes whatever the surroundings say; the last --color counts.
  no_color_ = true;
  term_ = "dumb";
  EXPECT_EQ(RecaseIn({"-d", "--color=always", "d.pas"}).out, coloured);
  EXPECT_EQ(RecaseIn({"-d", "--color=always", "--color=never", "d.pas"}).out, plain);
  // Only the diff is coloured.
  EXPECT_EQ(RecaseIn({"-l", "--color=always", "d.pas"}).out, "d.pas\n");
  EXPECT_EQ(RecaseIn({"--color=always"}, "writeln;").out, "WriteLn;");
}

TEST_F(RecaseProgramTest, ABadColorIsAnErrorNamingTheChoices) {
  for (const char* bad : {"--color=", "--color=yes", "--color=Always", "--colour=always"}) {
    const RunResult run = RecaseIn({"-d", bad, "x.pas"});
    EXPECT_EQ(run.exit_code, 2) << bad;
    EXPECT_EQ(run.out, "") << bad;
    EXPECT_NE(run.err.find("usage: recase"), std::string::npos) << bad;
  }
  EXPECT_NE(RecaseIn({"--color=yes"}).err.find("recase: --color needs auto, always or never\n"),
            std::string::npos);
}

// Under auto the diff is coloured for a terminal that shows colour, and for a user who did not
// set NO_COLOR.
TEST_F(RecaseProgramTest, AutoColoursATerminalUnlessNoColorOrADumbTerminal) {
  Write("d.pas", "writeln;\n");
  struct Case {
    std::string term;
    bool no_color;
    bool coloured;
  };
  for (const Case& c :
       {Case{"xterm-256color", false, true}, Case{"linux", false, true}, Case{"dumb", false, false},
        Case{"", false, false}, Case{"xterm-256color", true, false}}) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ProgramContext context;
    context.output_fd = slave;
    context.error_fd = slave;
    context.term = c.term;
    context.no_color = c.no_color;
    context.cores = 1;
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    EXPECT_EQ(RunRecase(std::vector<std::string>{"-d", "d.pas"}, context), 0);
    fs::current_path(before);
    close(slave);
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
      shown.append(buffer, static_cast<std::size_t>(n));
    close(master);
    EXPECT_NE(shown.find("WriteLn;"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\x1b[32m+WriteLn;\x1b[m") != std::string::npos, c.coloured)
        << "TERM=" << c.term << " NO_COLOR " << c.no_color << ": " << shown;
    EXPECT_EQ(shown.find('\x1b') != std::string::npos, c.coloured) << shown;
  }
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
                                             {"--words"},
                                             {"--learn", "--all", "src"}}) {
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

// What is plainly no text (it holds a NUL byte: a program, random bytes) is named as skipped and
// left exactly as it is, whatever its name; the text beside it is still re-cased.
TEST_F(RecaseProgramTest, FilesThatAreNoTextAreSkippedAndLeftAsTheyAre) {
  Write("tree/good.pas", kSource);
  fs::copy_file("/bin/true", Path("tree/tool.pas"));
  std::string random(64 * 1024, '\0');
  std::mt19937 generator(20);
  for (char& c : random)
    c = static_cast<char>(generator());
  ASSERT_NE(random.find('\0', 1), std::string::npos);
  Write("tree/random.pp", random);
  Write("tree/nul.inc", std::string("begin writeln\0 end.\n", 20));
  const std::string tool = Read("tree/tool.pas");
  const std::string nul = Read("tree/nul.inc");
  struct stat before;
  ASSERT_EQ(stat(Path("tree/tool.pas").c_str(), &before), 0);

  const RunResult run = RecaseIn({"-w", "-j", "2", "tree"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err,
            "recase: tree/nul.inc: skipped: not text (it holds a NUL byte)\n"
            "recase: tree/random.pp: skipped: not text (it holds a NUL byte)\n"
            "recase: tree/tool.pas: skipped: not text (it holds a NUL byte)\n");
  EXPECT_EQ(Read("tree/good.pas"), kRecased);
  EXPECT_EQ(Read("tree/tool.pas"), tool);
  EXPECT_EQ(Read("tree/random.pp"), random);
  EXPECT_EQ(Read("tree/nul.inc"), nul);
  struct stat after;
  ASSERT_EQ(stat(Path("tree/tool.pas").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // not even rewritten with the same bytes

  // -q keeps quiet about them; to standard output such a file goes as it is.
  EXPECT_EQ(RecaseIn({"-q", "--check", "tree/nul.inc"}).err, "");
  const RunResult plain = RecaseIn({"tree/nul.inc"});
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_EQ(plain.out, nul);
  EXPECT_EQ(RecaseIn({}, nul).out, nul);
}

// A file the memory cannot hold twice (as read and re-cased) is an error that names it; the
// other files are still done.
TEST_F(RecaseProgramTest, AFileTooLargeForTheMemoryIsAnErrorNamingIt) {
  memory_bytes_ = 1000;
  Write("big.pas", std::string(600, 'x'));
  Write("small.pas", "writeln");
  const RunResult run = RecaseIn({"big.pas", "small.pas"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "recase: big.pas: too large for the memory there is\n");
  EXPECT_EQ(run.out, "WriteLn");
  EXPECT_EQ(RecaseIn({}, std::string(600, 'x')).err,
            "recase: <standard input>: too large for the memory there is\n");
  EXPECT_EQ(RecaseIn({}, std::string(500, 'x')).exit_code, 0);
}

// --learn writes all it learnt or nothing: an input that cannot be read (a mistyped folder, a
// dangling link) or no input at all leaves the dictionary byte for byte as it was. A link to the
// dictionary stays a link, also to a file that is not there yet.
TEST_F(RecaseProgramTest, LearningNeverLosesADictionary) {
  Write("src/a.pas", "GetFileName(FileName);\n");
  Write("empty/notes.txt", "x");
  const std::string before = Read("words");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--learn", "srcc"},
                                             {"--learn", "src", "srcc"},
                                             {"--learn", "empty"},
                                             {"--learn", "--words", "missing.words", "src"}}) {
    const RunResult run = RecaseIn(args);
    EXPECT_EQ(run.exit_code, 2) << args.back();
    EXPECT_EQ(run.out, "") << args.back();
    EXPECT_NE(run.err.find("words not written"), std::string::npos) << run.err;
    EXPECT_EQ(Read("words"), before) << args.back();
  }
  fs::create_symlink("gone.pas", Path("src/dangling.pas"));
  EXPECT_EQ(RecaseIn({"--learn", "src"}).exit_code, 2);
  EXPECT_EQ(Read("words"), before);
  fs::remove(Path("src/dangling.pas"));

  // Through links: the file they lead to gets the words; the links stay.
  Write("dicts/real.words", before);
  fs::create_symlink("dicts/real.words", Path("linked"));
  EXPECT_EQ(RecaseIn({"--learn", "-o", "linked", "srcc"}).exit_code, 2);
  EXPECT_EQ(Read("dicts/real.words"), before);
  const RunResult learnt = RecaseIn({"--learn", "-o", "linked", "src"});
  EXPECT_EQ(learnt.exit_code, 0) << learnt.err;
  EXPECT_TRUE(fs::is_symlink(Path("linked")));
  EXPECT_NE(Read("dicts/real.words").find("FileName\r\n"), std::string::npos);
  fs::create_symlink("dicts/new.words", Path("to-be"));
  EXPECT_EQ(RecaseIn({"--learn", "-o", "to-be", "src"}).exit_code, 0);
  EXPECT_TRUE(fs::is_symlink(Path("to-be")));
  EXPECT_EQ(Read("dicts/new.words"), Read("dicts/real.words"));
  // A source that is no text is skipped, not a reason to write nothing.
  Write("src/blob.pas", std::string("\0\1\2", 3));
  const RunResult skipped = RecaseIn({"--learn", "-o", "linked", "src"});
  EXPECT_EQ(skipped.exit_code, 0);
  EXPECT_EQ(skipped.err, "recase: src/blob.pas: skipped: not text (it holds a NUL byte)\n");
}

// words and KASE.CFG are each taken from the file's folder or the nearest folder above it,
// whichever folder the run starts from; --words and --config win over both.
TEST_F(RecaseProgramTest, SettingsAreFoundNearestEachFile) {
  // Beside the test's folder: WriteLn, MaxInt and the initial class modes.
  Write("proj/WORDS", "WRITELN\r\n");
  Write("proj/lower/kase.cfg", "IDENTIFIERS=L\r\n");
  const std::string text = "writeln(maxint);\n";
  Write("top.pas", text);
  Write("proj/a.pas", text);
  Write("proj/lower/b.pas", text);
  Write("proj/lower/deeper/c.pas", text);
  const std::string root = fs::canonical(dir_).string();
  const RunResult run = RecaseIn({"-v", "top.pas", "proj"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "WriteLn(MaxInt);\n"
            "WRITELN(MAXINT);\n"
            "writeln(maxint);\n"
            "writeln(maxint);\n");
  const auto note = [](const std::string& file, const std::string& settings) {
    return "recase: " + file + ": " + settings + "\nrecase: " + file + ": kept 0 spellings\n";
  };
  EXPECT_EQ(
      run.err,
      note("top.pas", "words " + root + "/words, KASE.CFG " + root + "/KASE.CFG") +
          note("proj/a.pas", "words " + root + "/proj/WORDS, KASE.CFG " + root + "/KASE.CFG") +
          note("proj/lower/b.pas", "words (none), KASE.CFG " + root + "/proj/lower/kase.cfg") +
          note("proj/lower/deeper/c.pas",
               "words (none), KASE.CFG " + root + "/proj/lower/kase.cfg"));
  // The same from inside the tree, and the filter from its current directory.
  EXPECT_EQ(RecaseIn({"a.pas", "lower"}, "", "proj").out, run.out.substr(17));
  EXPECT_EQ(RecaseIn({}, text, "proj").out, "WRITELN(MAXINT);\n");
  EXPECT_EQ(RecaseIn({}, text, "proj/lower/deeper").out, text);
  // Named files win.
  Write("other.words", "wRITELN\r\n");
  EXPECT_EQ(RecaseIn({"--words", "other.words", "proj/a.pas"}).out, "wRITELN(MAXINT);\n");
  // A named KASE.CFG leaves the words to be found nearest the file.
  EXPECT_EQ(RecaseIn({"--config", "KASE.CFG", "proj/lower/b.pas"}).out, "WRITELN(MAXINT);\n");
  // A dictionary that cannot be taken stops only the files that use it.
  std::string full;
  for (char a = 'a'; a <= 'z'; ++a)
    for (char b = 'a'; b <= 'z'; ++b)
      for (char c = 'a'; c <= 'z'; ++c)
        full += std::string{a, b, c} + "\r\n";
  Write("proj/WORDS", full);  // more words of one length than kase can hold
  const RunResult broken = RecaseIn({"top.pas", "proj/a.pas", "proj/lower/deeper/c.pas"});
  EXPECT_EQ(broken.exit_code, 2);
  EXPECT_EQ(broken.out, "WriteLn(MaxInt);\nwriteln(maxint);\n");
  EXPECT_EQ(broken.err,
            "recase: proj/a.pas: " + root + "/proj/WORDS: more than 16380 words of one length\n");
}

// Standard input can stand for a file: its settings, its mode and its name in messages.
TEST_F(RecaseProgramTest, StandardInputUnderAFilesName) {
  Write("proj/words", "WRITELN\r\n");
  const RunResult check = RecaseIn({"--check", "--stdin-name", "proj/new file.pas"}, "writeln");
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_EQ(check.out, "");
  EXPECT_EQ(check.err, "would re-case proj/new file.pas\n");
  EXPECT_EQ(RecaseIn({"--stdin-name", "proj/x.pas"}, "writeln").out, "WRITELN");
  EXPECT_EQ(RecaseIn({"-d", "--stdin-name", "proj/x.pas"}, "writeln\n").out,
            "--- proj/x.pas\n+++ proj/x.pas\n@@ -1,1 +1,1 @@\n-writeln\n+WRITELN\n");
  EXPECT_EQ(RecaseIn({"--stdin-name", "proj/x.pas", "proj/x.pas"}, "").exit_code, 2);
  EXPECT_EQ(RecaseIn({"-w", "--stdin-name", "proj/x.pas"}, "").exit_code, 2);
}

// --check names each file that would change on standard error, unless -q (or -l, which lists
// them on standard output).
TEST_F(RecaseProgramTest, CheckNamesEachFileThatWouldChange) {
  Write("ok.pas", kRecased);
  Write("b.pas", kSource);
  Write("c d.pas", kSource);
  const RunResult run = RecaseIn({"--check", "ok.pas", "b.pas", "c d.pas"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "would re-case b.pas\nwould re-case c d.pas\n");
  const RunResult quiet = RecaseIn({"--check", "-q", "ok.pas", "b.pas"});
  EXPECT_EQ(quiet.exit_code, 1);
  EXPECT_EQ(quiet.err, "");
  const RunResult listed = RecaseIn({"-lq", "--check", "b.pas"});
  EXPECT_EQ(listed.out, "b.pas\n");
  EXPECT_EQ(RecaseIn({"-l", "--check", "b.pas"}).err, "");
  EXPECT_EQ(RecaseIn({"--check"}, kSource).err, "would re-case <standard input>\n");
  EXPECT_EQ(RecaseIn({"--check", "ok.pas"}).err, "");
}

// A file reached twice in one run (named twice, or through a link in the tree) is re-cased once.
// Two workers on one file would each find the other's write: "changed while it was re-cased".
TEST_F(RecaseProgramTest, AFileReachedTwiceIsRecasedOnce) {
  Write("tree/real.pas", kSource);
  fs::create_symlink("real.pas", Path("tree/a-link.pas"));
  fs::create_symlink("tree", Path("tree-link"));
  EXPECT_EQ(RecaseIn({"-l", "tree", "tree/real.pas", "tree-link/real.pas"}).out,
            "tree/a-link.pas\n");
  EXPECT_EQ(RecaseIn({"tree/real.pas", "tree/real.pas"}).out, kRecased);
  for (int round = 0; round < 30; ++round) {
    Write("tree/real.pas", kSource);
    const RunResult run = RecaseIn({"-w", "-j", "2", "tree", "tree/real.pas"});
    ASSERT_EQ(run.exit_code, 0) << "round " << round << ": " << run.err;
    ASSERT_EQ(Read("tree/real.pas"), kRecased);
    ASSERT_TRUE(fs::is_symlink(Path("tree/a-link.pas")));
  }
}

// Comments nest as the compiler reads them: in Free Pascal's default mode and objfpc, not in the
// others; each file's {$mode} decides from where it stands, and --mode sets where files start.
TEST_F(RecaseProgramTest, CommentsNestByTheModeOfEachFile) {
  const std::string text = "{ { } writeln } writeln\n";
  Write("fpc.pas", text);
  Write("delphi.pas", "{$MODE DELPHI}" + text);
  Write("objfpc.pas", "{$mode objfpc}" + text);
  const RunResult run = RecaseIn({"fpc.pas", "delphi.pas", "objfpc.pas"});
  EXPECT_EQ(run.out,
            "{ { } writeln } WriteLn\n"
            "{$MODE DELPHI}{ { } WriteLn } WriteLn\n"
            "{$mode objfpc}{ { } writeln } WriteLn\n");
  EXPECT_EQ(RecaseIn({"--mode", "tp", "fpc.pas", "objfpc.pas"}).out,
            "{ { } WriteLn } WriteLn\n"
            "{$mode objfpc}{ { } writeln } WriteLn\n");
  EXPECT_EQ(RecaseIn({"--mode=ObjFPC"}, text).out, "{ { } writeln } WriteLn\n");
  EXPECT_EQ(RecaseIn({"--mode", "turbo"}, text).exit_code, 2);
}

// On real code: a macro of several lines in a directive with comments inside it, in an objfpc
// unit, stays as written; read without nesting, its second half would be re-cased as code.
TEST_F(RecaseProgramTest, ANestedMacroOfRealCodeStaysAsWritten) {
  const fs::path unit = fs::path(PASCAL_SOURCE_TREE) / "packages/rtl-objpas/src/inc/fmtbcd.pp";
  if (!fs::exists(unit)) GTEST_SKIP() << unit << " is missing (package fpc-source-3.2.2)";
  fs::remove(Path("words"));
  Write("KASE.CFG", "IDENTIFIERS=U\r\n");
  // In the macro, after the first "}" of a directive within it.
  const std::string line = "\n                    Neg : Boolean;\n";
  std::ifstream in(unit, std::ios::binary);
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_NE(source.find(line), std::string::npos);
  const RunResult as_compiled = RecaseIn({unit.string()});
  EXPECT_EQ(as_compiled.exit_code, 0);
  EXPECT_NE(as_compiled.out.find(line), std::string::npos);
  // The same unit in delphi mode, where comments do not nest.
  std::string delphi = source;
  delphi.replace(delphi.find("{$mode objfpc}"), 14, "{$mode delphi}");
  Write("delphi.pp", delphi);
  const RunResult flat = RecaseIn({"delphi.pp"});
  EXPECT_EQ(flat.out.find(line), std::string::npos);
  EXPECT_NE(flat.out.find("\n                    NEG : BOOLEAN;\n"), std::string::npos);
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

// Only declarations the program can see would change: in every mode they are left as written,
// -v says how many of each kind, and --all re-cases them.
TEST_F(RecaseProgramTest, SpellingsTheProgramSeesAreKeptInEveryModeUnlessAll) {
  const std::string source =
      "unit colors;\ninterface\ntype tcolor = (clred, clgreen);\n"
      "procedure openlog; CDECL; EXTERNAL 'c';\nimplementation\nend.\n";
  Write("colors.pas", source);
  RunResult run = RecaseIn({"colors.pas"});
  EXPECT_EQ(run.out, source);
  EXPECT_EQ(RecaseIn({}, source).out, source);
  EXPECT_EQ(RecaseIn({"--check", "colors.pas"}).exit_code, 0);
  EXPECT_EQ(RecaseIn({"-l", "-d", "colors.pas"}).out, "");
  EXPECT_EQ(RecaseIn({"-w", "colors.pas"}).exit_code, 0);
  EXPECT_EQ(Read("colors.pas"), source);

  // -v names the settings on one line, then what was kept on the next.
  const auto kept_line = [](const std::string& err) { return err.substr(err.find('\n') + 1); };
  run = RecaseIn({"-v", "colors.pas"});
  EXPECT_EQ(kept_line(run.err),
            "recase: colors.pas: kept 5 spellings (link names 1, module names 1, type names 1, "
            "enumeration elements 2)\n");
  EXPECT_EQ(kept_line(RecaseIn({"-v"}, "x := 1;").err),
            "recase: <standard input>: kept 0 spellings\n");

  EXPECT_EQ(RecaseIn({"--check", "--all", "colors.pas"}).exit_code, 1);
  run = RecaseIn({"-w", "-v", "--all", "colors.pas"});
  EXPECT_EQ(kept_line(run.err), "recase: colors.pas: kept 0 spellings\n");
  EXPECT_EQ(Read("colors.pas"),
            "unit COLORS;\ninterface\ntype TCOLOR = (CLRED, CLGREEN);\n"
            "procedure OPENLOG; CDECL; EXTERNAL 'c';\nimplementation\nend.\n");
}

}  // namespace
}  // namespace recase
