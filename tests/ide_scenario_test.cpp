// kase with the reference IDE, typed to through standard input: the file the user names is the
// one edited and saved, a paste ends as the same keys typed one at a time, and a save that the
// disk refuses leaves the file as it was.

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/scenario.h"

namespace scenario {
namespace {

namespace fs = std::filesystem;

// Keys as a terminal sends them.
constexpr const char* kF2 = "\x1bOQ";
constexpr const char* kAltX = "\x1bx";
constexpr const char* kUp = "\x1b[A";
constexpr const char* kDown = "\x1b[B";
constexpr const char* kEnd = "\x1b[F";
constexpr const char* kDel = "\x1b[3~";

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

void PrepareIde(const Sandbox& box) {
  box.UseIde();
  box.WriteFile("words", "WriteLn\r\nMaxInt\r\nSizeOf\r\n");
}

struct PathCase {
  const char* name;
  std::string file;      // where the file lies, in the sandbox
  std::string argument;  // how kase is told; "@" stands for the sandbox's absolute path
};

void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.name;
}

class IdePathTest : public ::testing::TestWithParam<PathCase> {};

// The IDE opens the file named, however it is named, and F2 writes the typed text there.
TEST_P(IdePathTest, TheNamedFileIsOpenedAndSavedThere) {
  const PathCase& c = GetParam();
  Sandbox box;
  PrepareIde(box);
  fs::create_directories(fs::path(box.Path(c.file)).parent_path());
  box.WriteFile(c.file, "end.\r\n");
  std::string argument = c.argument;
  if (argument.starts_with("@")) argument = box.dir() + argument.substr(1);

  KaseProcess kase(box, {argument}, Input::kOpenPipe);
  kase.Type(std::string("begin writeln(maxint);\r") + kF2 + kAltX);
  KaseResult run = kase.Wait();
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(box.ReadFile(c.file).value_or("(none)"), "begin WriteLn(MaxInt);\r\nend.\r\n");
  EXPECT_FALSE(box.ReadFile("noname.pas").has_value());
  EXPECT_EQ(Names(box.dir()), (std::set<std::string>{"bin", "bp.xxx", "src", "words"}));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, IdePathTest,
    ::testing::Values(PathCase{"Absolute", "src/unit.pas", "@/src/unit.pas"},
                      PathCase{"AbsoluteWithDotDot", "src/unit.pas", "@/bin/../src/unit.pas"},
                      PathCase{"Relative", "src/deeper/unit.pas", "src/deeper/unit.pas"},
                      PathCase{"RelativeWithDot", "src/unit.pas", "./src/unit.pas"}),
    [](const auto& info) { return std::string(info.param.name); });

// On Linux every absolute path begins with "/", kase's sign of a setting: a file at
// /numbers/calc.pas or /remote/x.pas is still the file edited, not the setting NUMBERS or a REM.
TEST(IdeRootPathTest, AnAbsolutePathThatReadsLikeASettingIsTheFileEdited) {
  for (const std::string folder : {"/numbers", "/remote"}) {
    const std::string file = folder == "/numbers" ? "/numbers/calc.pas" : "/remote/x.pas";
    std::error_code error;
    if (fs::exists(folder) || !fs::create_directory(folder, error))
      GTEST_SKIP() << "cannot make a folder of its own at " << folder;
    struct Remove {
      std::string folder;
      ~Remove() { fs::remove_all(folder); }
    } remove{folder};
    std::ofstream(file, std::ios::binary) << "end.\r\n";

    Sandbox box;
    PrepareIde(box);
    KaseProcess kase(box, {file}, Input::kOpenPipe);
    kase.Type(std::string("begin writeln(maxint);\r") + kF2 + kAltX);
    KaseResult run = kase.Wait();
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.out.find("begins with"), std::string::npos) << run.out;
    std::ifstream in(file, std::ios::binary);
    std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, "begin WriteLn(MaxInt);\r\nend.\r\n") << file;
    EXPECT_FALSE(box.ReadFile("noname.pas").has_value()) << file;
  }
}

// Keys typed into a file that has lines not corrected yet: Enter and Del among them let the
// case correction reach the lines above and below the cursor.
std::vector<std::string> EditingKeys() {
  std::vector<std::string> keys;
  auto type = [&keys](const std::string& text) {
    for (char c : text)
      keys.emplace_back(1, c);
  };
  type("program demo;\r");
  for (int i = 0; i < 3; ++i)
    type("writeln(maxint - " + std::to_string(i) + ");\r");
  keys.insert(keys.end(), {kDown, kDown, kEnd, "\r"});
  type("x := sizeof(x);");
  keys.insert(keys.end(), {kDel, kUp, kEnd, "\r"});
  type("{ done }");
  keys.insert(keys.end(), {kDown, kDown, kDel});
  keys.insert(keys.end(), {kF2, kAltX});
  return keys;
}

// The same keys, all at once (a paste: each finds the next one waiting) and one at a time with
// a pause after each: the saved files are the same, byte for byte.
TEST(IdePasteTest, APasteSavesWhatTheSameKeysTypedOneByOneSave) {
  const std::string start =
      "BEGIN WRITELN(MAXINT) END\r\nBEGIN SIZEOF(X) END\r\nBEGIN MAXINT END\r\n"
      "BEGIN X END\r\n";
  const std::vector<std::string> keys = EditingKeys();
  std::string saved[2];
  for (int typed_one_by_one = 0; typed_one_by_one < 2; ++typed_one_by_one) {
    Sandbox box;
    PrepareIde(box);
    box.WriteFile("unit.pas", start);
    KaseProcess kase(box, {"unit.pas"}, Input::kOpenPipe);
    if (typed_one_by_one) {
      for (const std::string& key : keys) {
        kase.Type(key);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
      }
    } else {
      std::string all;
      for (const std::string& key : keys)
        all += key;
      kase.Type(all);
    }
    KaseResult run = kase.Wait(std::chrono::seconds(20));
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0);
    saved[typed_one_by_one] = box.ReadFile("unit.pas").value_or("(none)");
  }
  EXPECT_EQ(saved[0], saved[1]);
  // Corrected as typed, and the old lines the gate reached as well.
  EXPECT_NE(saved[1].find("program DEMO;\r\nWriteLn(MaxInt - 0);\r\n"), std::string::npos)
      << saved[1];
  EXPECT_NE(saved[1].find("X := SizeOf(X);"), std::string::npos) << saved[1];
  EXPECT_NE(saved[1].find("begin WriteLn(MaxInt) end"), std::string::npos) << saved[1];
}

// A small file system of its own under the sandbox's "disk", in a mount namespace of this test
// process (kase and the IDE, started later, share it). Gone with the object.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& dir) : dir_(dir) {
    fs::create_directories(dir_);
    if (geteuid() != 0) {
      why_not_ = "needs root to mount a small file system";
    } else if (unshare(CLONE_NEWNS) != 0) {
      why_not_ = std::string("unshare: ") + std::strerror(errno);
    } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why_not_ = std::string("private mounts: ") + std::strerror(errno);
    } else if (mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=256k") != 0) {
      why_not_ = std::string("mount tmpfs: ") + std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~SmallDisk() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  // Empty when mounted.
  const std::string& why_not() const { return why_not_; }

  // Takes every byte left.
  void Fill() const {
    std::ofstream filler(dir_ + "/filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
      filler.flush();
  }

 private:
  std::string dir_;
  std::string why_not_;
  bool mounted_ = false;
};

std::string PascalText(int lines) {
  std::string text = "program big;\r\nbegin\r\n";
  for (int i = 0; i < lines; ++i)
    text += "  writeln(" + std::to_string(i) + ");\r\n";
  return text + "end.\r\n";
}

// F2 pressed, and F2 stored by auto-save with no key pressed, on a full disk: the file stays
// byte for byte as it was, nothing is left beside it, and kase goes on (Alt+X then asks about
// the unsaved change).
TEST(IdeFullDiskTest, AFailedSaveLeavesThePascalFileWhole) {
  Sandbox box;
  PrepareIde(box);
  SmallDisk disk(box.Path("disk"));
  if (!disk.why_not().empty()) GTEST_SKIP() << disk.why_not();
  // The key typed goes on an empty first line, where it is corrected to a capital.
  const std::string text = "\r\n" + PascalText(2500);  // about 50 kB
  const std::string changed = "X" + text;

  // Auto-save fires after a second of idleness: first with room on the disk, which shows it
  // saves the typed key within the wait, then on the full disk.
  box.WriteFile("KASE.CFG", "AUTOSAVE 1\r\nIDLETIME 1\r\n");
  box.WriteFile("disk/unit.pas", text);
  std::chrono::steady_clock::duration auto_save_took;
  {
    const auto start = std::chrono::steady_clock::now();
    KaseProcess kase(box, {"disk/unit.pas"}, Input::kOpenPipe);
    kase.Type("x");
    EXPECT_TRUE(WaitUntil([&] { return box.ReadFile("disk/unit.pas") == changed; },
                          std::chrono::seconds(15)))
        << "no auto-save with room on the disk";
    auto_save_took = std::chrono::steady_clock::now() - start;
    kase.Type(kAltX);
    EXPECT_EQ(kase.Wait().exit_code, 0);
  }
  box.WriteFile("disk/unit.pas", text);
  disk.Fill();
  {
    KaseProcess kase(box, {"disk/unit.pas"}, Input::kOpenPipe);
    kase.Type("x");
    std::this_thread::sleep_for(
        std::max<std::chrono::steady_clock::duration>(2 * auto_save_took, std::chrono::seconds(3)));
    EXPECT_EQ(box.ReadFile("disk/unit.pas"), text) << "after the auto-save";
    kase.Type(std::string(kAltX) + "n");
    KaseResult run = kase.Wait();
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0);
  }
  EXPECT_EQ(box.ReadFile("disk/unit.pas"), text);
  EXPECT_EQ(Names(box.Path("disk")), (std::set<std::string>{"filler", "unit.pas"}));

  // F2 itself, without auto-save.
  unlink(box.Path("KASE.CFG").c_str());
  {
    KaseProcess kase(box, {"disk/unit.pas"}, Input::kOpenPipe);
    kase.Type(std::string("x") + kF2 + kAltX + "n");
    KaseResult run = kase.Wait();
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0);
  }
  EXPECT_EQ(box.ReadFile("disk/unit.pas"), text);
  EXPECT_EQ(Names(box.Path("disk")), (std::set<std::string>{"filler", "unit.pas"}));
}

}  // namespace
}  // namespace scenario
