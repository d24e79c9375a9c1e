#include "kase/launcher/kase_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "casing/testing/memory_file_system.h"
#include "casing/testing/recording_console.h"
#include "kase/handler_offsets.h"
#include "kase/testing/fake_pc.h"

namespace kase {
namespace {

constexpr uint16_t kCodeSegment = 0xD000;
constexpr FarAddress kBiosKeyboard = {0xF000, 0x0016};
constexpr FarAddress kBiosVideo = {0xF000, 0x0010};

class FakePlatform : public LauncherPlatform {
 public:
  FakePc pc_;
  MemoryFileSystem files_;
  RecordingConsole console_;
  std::string path = "C:\\BIN";
  std::string program = "C:\\KASE\\KASE.EXE";
  std::string personal;
  uint16_t exec_error = 0;
  std::vector<std::pair<std::string, std::string>> runs;
  std::function<void()> during_run;

  Console& console() override { return console_; }
  FileSystem& files() override { return files_; }
  PcServices& pc() override { return pc_; }
  std::string PathValue() override { return path; }
  std::string OwnProgramPath() override { return program; }
  std::string PersonalFolder() override { return personal; }
  uint16_t CodeSegment() override { return kCodeSegment; }
  uint16_t RunProgram(std::string_view path, std::string_view tail) override {
    runs.emplace_back(path, tail);
    console_.Write("<ide runs>\r\n");
    if (during_run) during_run();
    return exec_error;
  }
};

class KaseProgramTest : public testing::Test {
 protected:
  FakePlatform platform;
  KaseProgram program{platform};

  void SetUp() override {
    platform.pc_.SetVector(kKeyboardInterrupt, kBiosKeyboard);
    platform.pc_.SetVector(kVideoInterrupt, kBiosVideo);
    platform.pc_.Write16(bios::kDataSegment, bios::kColumns, 80);
    platform.pc_.Write8(bios::kDataSegment, bios::kRowsMinusOne, 24);
    platform.pc_.log.clear();
    platform.files_.Put("C:\\KASE\\bp.xxx", "");
    platform.files_.Put("C:\\KASE\\words", "WriteLn\r\nBegin\r\n");
  }
  int Run(std::vector<std::string> args = {}) { return program.Run(args); }
  std::vector<std::string> VectorChanges() {
    std::vector<std::string> changes;
    for (const std::string& line : platform.pc_.log)
      if (line.starts_with("set")) changes.push_back(line);
    return changes;
  }
};

TEST_F(KaseProgramTest, ANormalRun) {
  platform.files_.Put("KASE.CFG", "AUTOSAVE 30\r\n");
  platform.during_run = [&] {
    EXPECT_EQ(platform.pc_.GetVector(kKeyboardInterrupt),
              (FarAddress{kCodeSegment, kKeyboardHookOffset}));
    EXPECT_EQ(platform.pc_.GetVector(kRecaseLineInterrupt),
              (FarAddress{kCodeSegment, kRecaseLineOffset}));
  };
  EXPECT_EQ(Run({"/X", "FILE.PAS", "/numbers=c"}), 0);
  EXPECT_EQ(platform.console_.out,
            "Casewright  Version 3.8\r\n"
            "AutoSave period is 30 seconds. IdleTime is 10 seconds.\r\n"
            "Words: 2\r\n"
            "<ide runs>\r\n"
            "Words: 2\r\n");
  ASSERT_EQ(platform.runs.size(), 1u);
  EXPECT_EQ(platform.runs[0].first, "C:\\KASE\\bp.xxx");
  EXPECT_EQ(platform.runs[0].second, " /X FILE.PAS");
  EXPECT_EQ(program.resident().state().class_modes[7], CaseMode::kCapitalise);
  EXPECT_EQ(VectorChanges(),
            (std::vector<std::string>{"set 16 d000:4b16", "set 65 d000:4b65", "set 66 d000:4b66",
                                      "set 68 d000:4b68", "set 68 0000:0000", "set 66 0000:0000",
                                      "set 65 0000:0000", "set 16 f000:0016"}));
  EXPECT_EQ(program.resident().words().TotalWords(), 0);  // released at the end
}

TEST_F(KaseProgramTest, StartUpFailuresInTheirOrder) {
  struct Case {
    std::function<void(MemoryFileSystem&)> arrange;
    int exit_code;
    std::string last_line;
  };
  const Case cases[] = {
      {[](MemoryFileSystem& fs) { fs.files.erase("C:\\KASE\\bp.xxx"); }, 3,
       "Can't locate \"BP.XXX\".\r\n"},
      {[](MemoryFileSystem& fs) {  // BP.XXX is looked for first
         fs.files.erase("C:\\KASE\\bp.xxx");
         fs.Put("KASE.CFG", "");
         fs.files["KASE.CFG"].unreadable = true;
       },
       3, "Can't locate \"BP.XXX\".\r\n"},
      {[](MemoryFileSystem& fs) {  // KASE.CFG before WORDS
         fs.files.erase("C:\\KASE\\words");
         fs.Put("C:\\BIN\\KASE.CFG", "");
         fs.files["C:\\BIN\\KASE.CFG"].unreadable = true;
       },
       4, "Can't open \"C:\\BIN\\KASE.CFG\"\r\n"},
      {[](MemoryFileSystem& fs) { fs.files.erase("C:\\KASE\\words"); }, 1,
       "File \"WORDS.\" not found\r\n"},
      {[](MemoryFileSystem& fs) { fs.files["C:\\KASE\\words"].unreadable = true; }, 2,
       "Can't read \"C:\\KASE\\words\"\r\n"},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.files_.Put("C:\\KASE\\bp.xxx", "");
    platform.files_.Put("C:\\KASE\\words", "");
    c.arrange(platform.files_);
    KaseProgram program(platform);
    EXPECT_EQ(program.Run({}), c.exit_code);
    EXPECT_EQ(platform.console_.out, "Casewright  Version 3.8\r\n" + c.last_line);
    EXPECT_TRUE(platform.runs.empty());
    EXPECT_TRUE(platform.pc_.log.empty()) << "no vector may change";
  }
}

// An installed tree: kase in bin, the IDE and the default words in lib/casewright beside it.
// They are found there, and only after the current directory, PATH, kase's own folder and the
// user's own folder. Changes of the installed words go to the user's own words.
TEST_F(KaseProgramTest, TheInstalledDataFolderIsSearchedLast) {
  const std::string data = "C:\\USR\\BIN\\..\\lib\\casewright\\";
  const std::string personal = "\\home\\u\\.config\\casewright\\";
  struct Case {
    const char* name;
    std::vector<std::string> others;  // files besides the installed ones
    std::string ide, words_loaded, words_path;
    std::string personal_path;        // where changes go instead
    bool has_personal_folder = true;  // else HOME and XDG_CONFIG_HOME gave none
  };
  const Case cases[] = {
      {"installed only", {}, data + "bp.xxx", "3", data + "words", personal + "words"},
      {"no personal folder", {}, data + "bp.xxx", "3", data + "words", "", false},
      {"current directory first", {"bp.xxx", "words"}, "bp.xxx", "1", "words", ""},
      {"PATH first",
       {"C:\\BIN\\bp.xxx", "C:\\BIN\\words"},
       "C:\\BIN\\bp.xxx",
       "1",
       "C:\\BIN\\words",
       ""},
      {"own folder first",
       {"C:\\USR\\BIN\\bp.xxx", "C:\\USR\\BIN\\words", personal + "words"},
       "C:\\USR\\BIN\\bp.xxx",
       "1",
       "C:\\USR\\BIN\\words",
       ""},
      {"personal words before the installed ones",
       {personal + "words", personal + "bp.xxx"},  // the IDE is not looked for there
       data + "bp.xxx",
       "1",
       personal + "words",
       ""},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.program = "C:\\USR\\BIN\\kase";
    if (c.has_personal_folder) platform.personal = personal;
    platform.files_.Put(data + "bp.xxx", "");
    platform.files_.Put(data + "words", "WriteLn\r\nBegin\r\nEnd\r\n");
    for (const std::string& name : c.others)
      platform.files_.Put(name, "Other\r\n");
    KaseProgram program(platform);
    EXPECT_EQ(program.Run({}), 0) << c.name;
    ASSERT_EQ(platform.runs.size(), 1u) << c.name;
    EXPECT_EQ(platform.runs[0].first, c.ide) << c.name;
    EXPECT_TRUE(platform.console_.out.starts_with(
        "Casewright  Version 3.8\r\nWords: " + c.words_loaded + "\r\n"))
        << c.name << ": " << platform.console_.out;
    EXPECT_EQ(program.resident().words_file().path, c.words_path) << c.name;
    EXPECT_EQ(program.resident().words_file().personal_path, c.personal_path) << c.name;
  }
}

// KASE.CFG is searched as the words are: the user's own one before the installed one.
TEST_F(KaseProgramTest, ThePersonalConfigurationComesBeforeTheInstalledOne) {
  const std::string data = "C:\\USR\\BIN\\..\\lib\\casewright\\";
  const std::string personal = "\\home\\u\\.config\\casewright\\";
  platform.program = "C:\\USR\\BIN\\kase";
  platform.personal = personal;
  platform.files_.Put(data + "bp.xxx", "");
  platform.files_.Put(data + "KASE.CFG", "AUTOSAVE 20\r\n");
  platform.files_.Put(data + "words", "Begin\r\n");
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(platform.console_.out.find("AutoSave period is 20 seconds"), std::string::npos)
      << platform.console_.out;

  platform.files_.Put(personal + "KASE.CFG", "AUTOSAVE 40\r\n");
  platform.console_.out.clear();
  KaseProgram again(platform);
  EXPECT_EQ(again.Run({}), 0);
  EXPECT_NE(platform.console_.out.find("AutoSave period is 40 seconds"), std::string::npos)
      << platform.console_.out;
}

TEST_F(KaseProgramTest, AFailedStartIsReportedAndEverythingRestored) {
  platform.exec_error = 8;
  platform.files_.Put("bp.xxx", "");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(platform.console_.out,
            "Casewright  Version 3.8\r\nWords: 2\r\n<ide runs>\r\n"
            "Can't start \"bp.xxx\". ErrorNo: 8\r\n");
  EXPECT_EQ(platform.pc_.GetVector(kKeyboardInterrupt), kBiosKeyboard);
  EXPECT_EQ(VectorChanges().size(), 8u);
}

TEST_F(KaseProgramTest, LongPathsAndTailsReachTheIdeWhole) {
  // Beyond every DOS limit: a 400-character PATH, the IDE 150 characters deep, a long file.
  std::string deep = "\\" + std::string(150, 'k');
  platform.path = std::string(400, 'p');
  platform.program = deep + "\\kase";
  platform.files_.files.clear();
  platform.files_.Put(deep + "\\bp.xxx", "");
  platform.files_.Put(deep + "\\words", "WriteLn\r\n");
  std::string file = "\\" + std::string(200, 'f') + ".pas";
  EXPECT_EQ(Run({"-x", file}), 0);
  ASSERT_EQ(platform.runs.size(), 1u);
  EXPECT_EQ(platform.runs[0].first, deep + "\\bp.xxx");
  EXPECT_EQ(platform.runs[0].second, " -x " + file);
  EXPECT_EQ(platform.console_.out,
            "Casewright  Version 3.8\r\nWords: 1\r\n<ide runs>\r\nWords: 1\r\n");
}

TEST_F(KaseProgramTest, TheCantStartLineIsCutAsATextIs) {
  std::string deep = "\\" + std::string(300, 'k');
  platform.program = deep + "\\kase";
  platform.files_.files.clear();
  platform.files_.Put(deep + "\\bp.xxx", "");
  platform.files_.Put(deep + "\\words", "");
  platform.exec_error = 2;
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(platform.runs.size(), 1u);
  EXPECT_EQ(platform.runs[0].first, deep + "\\bp.xxx");  // run whole, shown cut at 255
  std::string line = "Can't start \"" + deep + "\\bp.xxx\". ErrorNo: 2";
  EXPECT_TRUE(platform.console_.out.ends_with("<ide runs>\r\n" + line.substr(0, 255) + "\r\n"));
}

TEST_F(KaseProgramTest, ASecondCopyInstallsNothing) {
  platform.pc_.SetVector(kKeyboardInterrupt, {0x1234, kKeyboardHookOffset});
  platform.pc_.log.clear();
  platform.files_.files.erase("C:\\KASE\\words");  // not even looked for
  platform.files_.Put("KASE.CFG", "VIDEOSUBST\r\n");
  platform.exec_error = 2;
  EXPECT_EQ(Run({"A.PAS"}), 0);
  EXPECT_EQ(platform.console_.out,
            "Casewright  Version 3.8\r\n3d videomode will be substituted to 265\r\n<ide runs>\r\n"
            "Can't start \"C:\\KASE\\bp.xxx\". ErrorNo: 2\r\n");
  EXPECT_TRUE(platform.pc_.log.empty());
  EXPECT_EQ(platform.runs[0].second, " A.PAS");
}

TEST_F(KaseProgramTest, VideoSubstitutionIsSetLastAndRemovedFirst) {
  platform.files_.Put("KASE.CFG", "VIDEOSUBST\r\n");
  std::vector<uint16_t> video_requests;
  platform.pc_.Register(kBiosVideo, [&](CpuFrame& r) { video_requests.push_back(r.ax); });
  EXPECT_EQ(Run(), 0);
  std::vector<std::string> changes = VectorChanges();
  ASSERT_EQ(changes.size(), 10u);
  EXPECT_EQ(changes[4], "set 10 d000:4b10");
  EXPECT_EQ(changes[5], "set 10 f000:0010");
  EXPECT_EQ(changes[6], "set 68 0000:0000");
  ASSERT_GE(video_requests.size(), 2u);
  EXPECT_EQ(video_requests.front(), 0x4F02);
  EXPECT_TRUE(std::find(video_requests.begin(), video_requests.end(), 0x0083) !=
              video_requests.end());
}

TEST_F(KaseProgramTest, TheSecondWordCountShowsThePopupsChanges) {
  platform.during_run = [&] {
    ASSERT_EQ(program.resident().words().Insert(NewWordItem("Hello")), AddResult::kAdded);
  };
  Run();
  EXPECT_EQ(platform.console_.out,
            "Casewright  Version 3.8\r\nWords: 2\r\n<ide runs>\r\nWords: 3\r\n");
}

}  // namespace
}  // namespace kase
