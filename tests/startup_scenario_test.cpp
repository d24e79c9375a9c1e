// kase's start-up and end as a user sees them: its lines on standard output, its exit code,
// the IDE it starts and the arguments that IDE receives.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/scenario.h"

namespace scenario {
namespace {

enum class Present { kNo, kYes, kUnopenable };

struct StartFailure {
  const char* name;
  Present ide;
  Present config;
  Present words;
  int exit_code;
  const char* line;
};

// Names the case in test listings.
void PrintTo(const StartFailure& c, std::ostream* os) {
  *os << c.name;
}

class StartFailureTest : public ::testing::TestWithParam<StartFailure> {};

// Each failure prints its one line after the banner and nothing else; where several files are
// wrong, bp.xxx is looked for first, then KASE.CFG, then WORDS.
TEST_P(StartFailureTest, PrintsItsLineAndEndsWithItsCode) {
  const StartFailure& c = GetParam();
  Sandbox box;
  if (c.ide == Present::kYes) box.UseScriptGuest();
  if (c.config == Present::kYes) box.WriteFile("KASE.CFG", "AUTOSAVE\r\n");
  if (c.config == Present::kUnopenable) box.MakeUnopenable("KASE.CFG");
  if (c.words == Present::kYes) box.WriteFile("words", "Begin\r\n");
  if (c.words == Present::kUnopenable) box.MakeUnopenable("WORDS");
  box.WriteFile("script", "echo the IDE ran\n");

  KaseResult run = RunKase(box, {"script", "result"});
  EXPECT_EQ(run.out, std::string(kBanner) + Lines({c.line}));
  EXPECT_EQ(run.exit_code, c.exit_code);
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(box.ReadFile("result").has_value()) << "the IDE was started";
}

INSTANTIATE_TEST_SUITE_P(
    Codes, StartFailureTest,
    ::testing::Values(StartFailure{"NoIde", Present::kNo, Present::kNo, Present::kYes, 3,
                                   "Can't locate \"BP.XXX\"."},
                      StartFailure{"NoIdeWinsOverEverything", Present::kNo, Present::kUnopenable,
                                   Present::kNo, 3, "Can't locate \"BP.XXX\"."},
                      StartFailure{"ConfigUnopenable", Present::kYes, Present::kUnopenable,
                                   Present::kYes, 4, "Can't open \"KASE.CFG\""},
                      StartFailure{"ConfigWinsOverWords", Present::kYes, Present::kUnopenable,
                                   Present::kNo, 4, "Can't open \"KASE.CFG\""},
                      StartFailure{"NoWords", Present::kYes, Present::kNo, Present::kNo, 1,
                                   "File \"WORDS.\" not found"},
                      StartFailure{"WordsUnopenable", Present::kYes, Present::kNo,
                                   Present::kUnopenable, 2, "Can't read \"words\""}),
    [](const auto& info) { return std::string(info.param.name); });

// The config report line comes before the word count; the lines with AUTOSAVE.
TEST(StartupScenario, NormalRunPrintsItsLinesInOrder) {
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("KASE.CFG", "AUTOSAVE 30\r\nIDLETIME 5\r\n");
  // x_pos and the trailing blank are no words.
  box.WriteFile("words", "Begin\r\nwriteln\r\nx_pos\r\nab \r\nab\r\n");
  ScriptRun run = RunScript(box, "echo from the IDE\n");
  EXPECT_EQ(run.results, "done\n");
  EXPECT_EQ(run.kase.out,
            std::string(kBanner) + Lines({
                                       "AutoSave period is 30 seconds. IdleTime is 5 seconds.",
                                       "Words: 3",
                                       "from the IDE",
                                       "Words: 3",
                                   }));
  EXPECT_EQ(run.kase.exit_code, 0);
  EXPECT_EQ(run.kase.err, "");
}

TEST(StartupScenario, WithoutConfigurationNothingIsReported) {
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("WORDS", "");  // found as "words"; empty is enough to start
  ScriptRun run = RunScript(box, "expect-args\n");
  EXPECT_EQ(run.results, "done\n");
  EXPECT_EQ(run.kase.out, std::string(kBanner) + Lines({"Words: 0", "Words: 0"}));
  EXPECT_EQ(run.kase.exit_code, 0);
}

// Settings are taken out of the arguments; everything else reaches the IDE in its order.
TEST(StartupScenario, IdeReceivesTheArgumentsTheSettingsDidNotTake) {
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("words", "");
  ScriptRun run = RunScript(box, "expect-args /X FILE.PAS -u autosave //AUTOSAVE -\n",
                            {"/AUTOSAVE=30", "/X", "FILE.PAS", "-u", "autosave", "/REMOTE", "/;",
                             "//AUTOSAVE", "-", "/IDLETIME"});
  EXPECT_EQ(run.results, "done\n");
  EXPECT_EQ(run.kase.out,
            std::string(kBanner) + Lines({"AutoSave period is 30 seconds. IdleTime is 10 seconds.",
                                          "Words: 0", "Words: 0"}));
}

// The command tail reaches the IDE whole, however long: no DOS limit cuts an argument.
TEST(StartupScenario, ALongCommandTailReachesTheIdeWhole) {
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("words", "");
  std::vector<std::string> extra;
  std::string expected = "expect-args";
  for (int i = 10; i < 70; ++i) {
    extra.push_back("arg" + std::to_string(i));
    expected += " " + extra.back();
  }
  ScriptRun run = RunScript(box, expected + "\n", extra);
  EXPECT_EQ(run.results, "done\n") << expected;
}

struct FailedStart {
  const char* name;
  const char* content;
  unsigned mode;
  int error;
};

// Names the case in test listings.
void PrintTo(const FailedStart& c, std::ostream* os) {
  *os << c.name;
}

class FailedStartTest : public ::testing::TestWithParam<FailedStart> {};

// A failed start is no failure of kase: its line, no second word count, exit code 0.
TEST_P(FailedStartTest, ReportsTheDosErrorAndEndsNormally) {
  const FailedStart& c = GetParam();
  Sandbox box;
  box.WriteFile("bp.xxx", c.content, c.mode);
  box.WriteFile("words", "Begin\r\n");
  KaseResult run = RunKase(box, {"file.pas"});
  EXPECT_EQ(run.out, std::string(kBanner) + Lines({"Words: 1", "Can't start \"bp.xxx\". ErrorNo: " +
                                                                   std::to_string(c.error)}));
  EXPECT_EQ(run.exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(Errors, FailedStartTest,
                         ::testing::Values(FailedStart{"NotExecutable", "#!/bin/sh\n", 0644, 5},
                                           FailedStart{"BadFormat", "\x01\x02 no program", 0755,
                                                       11}),
                         [](const auto& info) { return std::string(info.param.name); });

// The IDE starts kase again (through a shell, which tells its exit code): the second copy finds
// the first one's hook on the machine, installs nothing, prints no word count, runs the IDE
// on the same machine and ends with 0.
TEST(StartupScenario, SecondCopyRunsTheIdeOnTheSameMachine) {
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("KASE.CFG", "AUTOSAVE 20\r\n");
  box.WriteFile("words", "Begin\r\nWriteLn\r\n");
  const std::string vectors =
      "expect-word 0000:0058 4B16 D000\n"
      "expect-word 0000:0194 4B65 D000 4B66 D000\n"
      "expect-word 0000:01A0 4B68 D000\n";
  // The inner IDE's line goes through the first copy's service: identifiers from the
  // dictionary, whatever the second copy's arguments say.
  box.WriteFile("inner", vectors +
                             "regs ss=5000 bp=0200\n"
                             "pokew 5000:01DC 0001\n"
                             "pokew 5000:01DA 0100\n"
                             "pokew 5000:0206 0300 6000\n"
                             "poke 5000:0100 04 04 04 04 04 04 04\n"
                             "int 66\n"
                             "keys 1E61\n"
                             "int 16 ah=10\n"
                             "text 7000:0000 \"writeln\"\n"
                             "int 65 es=7000 si=0000 cx=0007\n"
                             "expect-text 7000:0000 \"WriteLn\"\n"
                             "echo inner IDE\n");
  ScriptRun run = RunScript(box, "echo outer IDE\n" + vectors + "run /bin/sh -c \"" + box.kase() +
                                     " inner result2 /AUTOSAVE=40 /IDENTIFIERS=U; echo $? >code\"\n"
                                     "expect-run 0\n" +
                                     vectors + "echo outer again\n");
  EXPECT_EQ(run.results, "done\n");
  EXPECT_EQ(box.ReadFile("result2"), "done\n");
  EXPECT_EQ(run.kase.out, std::string(kBanner) +
                              Lines({"AutoSave period is 20 seconds. IdleTime is 10 seconds.",
                                     "Words: 2", "outer IDE"}) +
                              kBanner +
                              Lines({"AutoSave period is 40 seconds. IdleTime is 10 seconds.",
                                     "inner IDE", "outer again", "Words: 2"}));
  EXPECT_EQ(run.kase.exit_code, 0);
}

// Bytes on a standard input that is no terminal are typed, one key at a time, when the IDE
// waits for a key; KEYS come first.
TEST(StartupScenario, PipedInputIsTyped) {
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("words", "");
  box.WriteFile("script",
                "keys 2C7A\n"
                "int 16 ah=10\n"
                "expect ax=2C7A\n"
                "int 16 ah=00\n"
                "expect ax=1E61\n"
                "int 16 ah=11\n"
                "expect zf=0 ax=3042\n"
                "int 16 ah=10\n"
                "expect ax=3042\n"
                "int 16 ah=10\n"
                "expect ax=1C0D\n"
                "int 16 ah=10\n"
                "expect ax=4B00\n");
  KaseProcess kase(box, {"script", "result"}, Input::kOpenPipe);
  kase.Type("aB\r\x1b[D");
  KaseResult run = kase.Wait();
  EXPECT_EQ(box.ReadFile("result"), "done\n");
  EXPECT_EQ(run.exit_code, 0);
}

// A kase started by the IDE after the keyboard vector was changed finds no copy of itself:
// it hosts a machine of its own for its IDE.
TEST(StartupScenario, CopyWithoutItsHookOnTheVectorHostsItsOwnMachine) {
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("words", "Begin\r\nEnd\r\n");
  box.WriteFile("inner",
                "expect-word 0000:0058 4B16 D000\n"
                "echo inner IDE\n");
  ScriptRun run = RunScript(box,
                            "int 21 ax=2516 ds=1234 dx=5678\n"
                            "run " +
                                box.kase() +
                                " inner result2\n"
                                "expect-run 0\n"
                                "expect-word 0000:0058 5678 1234\n"
                                "echo outer again\n");
  EXPECT_EQ(run.results, "done\n");
  EXPECT_EQ(box.ReadFile("result2"), "done\n");
  EXPECT_EQ(run.kase.out,
            kBanner + Lines({"Words: 2"}) + kBanner +
                Lines({"Words: 2", "inner IDE", "Words: 2", "outer again", "Words: 2"}));
}

// Where kase finds a file decides the name its messages show: the bare name in the current
// directory, else the directory as PATH or kase's own path give it, in DOS form.
TEST(StartupScenario, MessagesShowWhereOnTheSearchPathAFileWasFound) {
  Sandbox box;
  ASSERT_EQ(mkdir(box.Path("tools").c_str(), 0755), 0);
  box.set_path_variable("/usr/bin:" + box.Path("tools"));
  std::string dos_dir = box.dir();
  std::replace(dos_dir.begin(), dos_dir.end(), '/', '\\');

  box.WriteFile("tools/bp.xxx", "#!/bin/sh\n", 0644);
  box.WriteFile("bin/words", "Begin\r\n");
  EXPECT_EQ(
      RunKase(box, {}).out,
      kBanner + Lines({"Words: 1", "Can't start \"" + dos_dir + "\\tools\\bp.xxx\". ErrorNo: 5"}));

  box.MakeUnopenable("tools/words");
  EXPECT_EQ(RunKase(box, {}).out,
            kBanner + Lines({"Can't read \"" + dos_dir + "\\tools\\words\""}));

  unlink(box.Path("tools/bp.xxx").c_str());
  box.WriteFile("bin/bp.xxx", "#!/bin/sh\n", 0644);
  box.WriteFile("words", "");
  EXPECT_EQ(RunKase(box, {}).out, kBanner + Lines({"Words: 0", "Can't start \"" + dos_dir +
                                                                   "\\bin\\bp.xxx\". ErrorNo: 5"}));
}

// Folders of any depth under a PATH of any length: kase and its files far down, run from
// elsewhere, find each other; the IDE gets a long file name whole; Alt+Ins writes WORDS where
// it was found.
TEST(StartupScenario, DeepFoldersAndALongPath) {
  Sandbox box;
  std::string deep = "install";
  for (int i = 0; (box.dir() + "/" + deep).size() < 160; ++i)
    deep += "/a-folder-with-a-rather-long-name-" + std::to_string(i);
  box.MoveKaseTo(deep);
  ASSERT_EQ(symlink(SCRIPT_GUEST, box.Path(deep + "/bp.xxx").c_str()), 0);
  box.WriteFile(deep + "/words", "Hello\r\n");
  box.WriteFile(deep + "/KASE.CFG", "AUTOSAVE 30\r\n");
  std::string path;
  for (int i = 0; path.size() < 420; ++i)
    path += "/opt/no-such-tool-" + std::to_string(i) + "/bin:";
  box.set_path_variable(path + "/usr/bin:/bin");

  std::string file = "/tmp";
  while (file.size() < 200)
    file += "/src-" + std::to_string(file.size());
  file += "/unit.pas";
  // Alt+Ins, "Deep", Enter; the check that opens the popup answers that no key waits.
  const std::string script = "expect-args " + file +
                             "\n"
                             "keys A200" +
                             Keys("Deep") +
                             " 1C0D\n"
                             "int 16 ah=11\n"
                             "expect ax=A200 zf=1\n";
  ScriptRun run = RunScript(box, script, {file});
  EXPECT_EQ(run.results, "done\n");
  EXPECT_EQ(run.kase.out,
            kBanner +
                Lines({"AutoSave period is 30 seconds. IdleTime is 10 seconds.", "Words: 1"}) +
                " Insert word: Deep" + Lines({"Words: 2"}));
  EXPECT_EQ(box.ReadFile(deep + "/words"), "Hello\r\nDeep\r\n");
  EXPECT_FALSE(box.ReadFile("words").has_value()) << "WORDS was written elsewhere";
}

// An IDE in a deep PATH directory is found in PATH order, before kase's own directory.
TEST(StartupScenario, AnIdeDeepOnPathIsFoundInOrder) {
  Sandbox box;
  box.WriteFile("words", "");
  std::string first = "tools", second = "more-tools";
  while (first.size() < 150) {
    first += "/level-" + std::to_string(first.size());
    second += "/level-" + std::to_string(second.size());
  }
  ASSERT_EQ(system(("mkdir -p '" + box.Path(first) + "' '" + box.Path(second) + "'").c_str()), 0);
  box.WriteFile(first + "/bp.xxx", "#!/bin/sh\necho first\n", 0755);
  box.WriteFile(second + "/bp.xxx", "#!/bin/sh\necho second\n", 0755);
  box.WriteFile("bin/bp.xxx", "#!/bin/sh\necho own directory\n", 0755);
  std::string path(300, 'x');
  box.set_path_variable("/" + path + ":" + box.Path(first) + ":" + box.Path(second));
  EXPECT_EQ(RunKase(box, {}).out, kBanner + Lines({"Words: 0"}) + "first\n" + Lines({"Words: 0"}));
  box.set_path_variable("/" + path + ":" + box.Path(second) + ":" + box.Path(first));
  EXPECT_EQ(RunKase(box, {}).out, kBanner + Lines({"Words: 0"}) + "second\n" + Lines({"Words: 0"}));
}

// A 16381st different word of one length is a fatal error while loading, before any handler
// is installed: the run-time error line and its number as exit code.
TEST(StartupScenario, TooManyWordsOfOneLengthEndWithRuntimeError214) {
  Sandbox box;
  box.UseScriptGuest();
  std::string words;
  for (int i = 0; i < 16381; ++i) {
    std::string word(4, 'a');
    for (int k = 3, n = i; k >= 0; --k, n /= 26)
      word[k] = static_cast<char>('a' + n % 26);
    words += word + "\r\n";
  }
  box.WriteFile("words", words);
  ScriptRun run = RunScript(box, "echo the IDE ran\n");
  EXPECT_EQ(run.kase.exit_code, 214);
  const std::string prefix = std::string(kBanner) + "Runtime error 214 at ";
  EXPECT_EQ(run.kase.out.substr(0, prefix.size()), prefix);
  EXPECT_TRUE(run.kase.out.ends_with(".\r\n")) << run.kase.out;
  EXPECT_EQ(run.kase.out.find("\r\n", prefix.size()), run.kase.out.size() - 2);
  EXPECT_EQ(run.results, "(no results)");
}

}  // namespace
}  // namespace scenario
