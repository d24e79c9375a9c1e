// Real code, real compiler: a small program and library of ours (tests/fpc) and real units of
// Free Pascal that bind C routines by their spelling (unixcrypt, eventlog, pthreads) or show
// names at run time (fcl-json), re-cased by `recase -w` with the shipped dictionary and with an
// empty one, then built with fpc. Every build must still compile and link, the program must
// print exactly what it printed before, and the library must export the same symbols.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct ShellResult {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};

ShellResult Shell(const std::string& command) {
  ShellResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The real units, from Free Pascal's sources, that the program uses.
const char* const kRealUnits[] = {
    "fcl-json/src/fpjson.pp",      "fcl-json/src/fpjsonrtti.pp", "fcl-json/src/jsonparser.pp",
    "fcl-json/src/jsonscanner.pp", "fcl-json/src/jsonreader.pp", "fcl-json/src/fcl-json.inc",
    "hash/src/unixcrypt.pas",      "fcl-base/src/eventlog.pp",   "fcl-base/src/unix/eventlog.inc",
    "pthreads/src/pthreads.pp",    "pthreads/src/pthrlinux.inc",
};

// What the program prints when nothing has been re-cased (libcrypt's DES hash is fixed).
constexpr const char* kExpectedOutput =
    "lsBusy ckDarkGreen/ckDarkGreen/TColorKind\n"
    "{ \"Age\" : 36, \"FirstName\" : \"Ada\", \"Kind\" : \"skSquare\", \"Type\" : \"engineer\" }\n"
    "TPerson KeptShapes TPlainBox TEventLog TJSONObject jtNumber\n"
    "DrawAll TRUE\n"
    "CurrentName\n"
    "TRUE 4 42\n"
    "abNANd1rDfiNc\n"
    "TRUE\n";

constexpr const char* kExpectedSymbols = "TimesThree\nUnitHelper\nadd_two\nrenamed_by_name\n";

struct Built {
  bool ok = false;
  std::string log;      // what went wrong
  std::string output;   // what the program printed
  std::string symbols;  // the library's exported functions, one a line, sorted
};

class RecaseFpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Shell("command -v fpc").exit_code != 0)
      GTEST_SKIP() << "fpc is not installed (make test installs it: fp-compiler, fp-units-fcl)";
    ASSERT_TRUE(fs::exists(fs::path(PASCAL_SOURCE_TREE) / "packages"))
        << "Free Pascal's sources are missing (fpc-source-3.2.2; make test installs it)";
    char pattern[] = "/tmp/recase-fpc-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::copy_file(RECASE_WORDS, dir_ / "shipped-words");
    std::ofstream(dir_ / "empty-words").flush();
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // A fresh copy of the sources in `name`.
  fs::path Sources(const std::string& name) {
    const fs::path dir = dir_ / name;
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(FPC_FIXTURES))
      fs::copy_file(entry.path(), dir / entry.path().filename());
    for (const char* unit : kRealUnits) {
      const fs::path from = fs::path(PASCAL_SOURCE_TREE) / "packages" / unit;
      fs::copy_file(from, dir / from.filename());
    }
    return dir;
  }

  // recase -w over the folder; the exit code.
  int Recase(const fs::path& dir, const std::string& words, const std::string& extra = "") {
    const ShellResult run = Shell("cd '" + dir.string() + "' && '" RECASE_PROGRAM "' -w " + extra +
                                  " --words '" + (dir_ / words).string() + "' .");
    EXPECT_EQ(run.output, "");
    return run.exit_code;
  }

  // Builds the program and the library, runs the one and lists the other's exports.
  static Built Build(const fs::path& dir) {
    Built built;
    const std::string in = "cd '" + dir.string() + "' && ";
    ShellResult program = Shell(in + "mkdir -p out && fpc -Fu. -Fi. -FUout -FEout kept_demo.pas");
    ShellResult library =
        Shell(in + "mkdir -p lib && fpc -Cg -Fu. -Fi. -FUlib -FElib kept_library.pas");
    if (program.exit_code != 0 || library.exit_code != 0) {
      built.log = program.output + library.output;
      return built;
    }
    const ShellResult run = Shell(in + "out/kept_demo");
    const ShellResult symbols =
        Shell(in +
              "nm -D --defined-only lib/libkept_library.so | awk '$2 == \"T\" {print $3}' | "
              "LC_ALL=C sort");
    built.ok = run.exit_code == 0 && symbols.exit_code == 0;
    built.log = run.output + symbols.output;
    built.output = run.output;
    built.symbols = symbols.output;
    return built;
  }

  // How many lines of the files in `dir` differ from those of the untouched copy.
  static std::size_t ChangedLines(const fs::path& original, const fs::path& dir) {
    std::size_t changed = 0;
    for (const auto& entry : fs::directory_iterator(original)) {
      if (!entry.is_regular_file()) continue;
      const ShellResult diff = Shell("diff '" + entry.path().string() + "' '" +
                                     (dir / entry.path().filename()).string() + "' | grep -c '^>'");
      changed += std::strtoul(diff.output.c_str(), nullptr, 10);
    }
    return changed;
  }

  fs::path dir_;
};

TEST_F(RecaseFpcTest, ProgramsStillBuildLinkPrintAndExportTheSame) {
  const fs::path original = Sources("original");
  const Built before = Build(original);
  ASSERT_TRUE(before.ok) << before.log;
  ASSERT_EQ(before.output, kExpectedOutput);
  ASSERT_EQ(before.symbols, kExpectedSymbols);

  for (const std::string words : {"shipped-words", "empty-words"}) {
    const fs::path dir = Sources("recased-with-" + words);
    ASSERT_EQ(Recase(dir, words), 0) << words;
    // Re-casing did its work elsewhere: hundreds of lines changed.
    EXPECT_GT(ChangedLines(original, dir), 500u) << words;
    const Built after = Build(dir);
    ASSERT_TRUE(after.ok) << words << ":\n" << after.log;
    EXPECT_EQ(after.output, before.output) << words;
    EXPECT_EQ(after.symbols, before.symbols) << words;
  }
}

TEST_F(RecaseFpcTest, WithAllTheSameSourcesNoLongerBuild) {
  // What the kept spellings guard against: re-cased too, the unit's file is not found (on a
  // case-sensitive file system) and C routines no longer link.
  const fs::path dir = Sources("all");
  ASSERT_EQ(Recase(dir, "empty-words", "--all"), 0);
  const Built built = Build(dir);
  EXPECT_FALSE(built.ok);
  EXPECT_NE(built.log.find("Can't find unit KEPTSHAPES"), std::string::npos) << built.log;

  // With the uses clause put back, the link fails on the C names.
  const fs::path demo = dir / "kept_demo.pas";
  std::string text = ReadFile(demo);
  text.replace(text.find("KEPTSHAPES"), 10, "KeptShapes");
  std::ofstream(demo, std::ios::binary) << text;
  const Built linked = Build(dir);
  EXPECT_FALSE(linked.ok);
  EXPECT_NE(linked.log.find("undefined reference to `GETPID'"), std::string::npos) << linked.log;
  EXPECT_NE(linked.log.find("undefined reference to `CRYPT'"), std::string::npos) << linked.log;
}

}  // namespace
