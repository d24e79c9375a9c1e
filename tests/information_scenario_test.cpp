// `--version` and `--help` of kase and recase: they print, exit 0 and do nothing else; kase does
// not look for its IDE, so they answer where kase could not start (no bp.xxx, no words).

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scenario.h"

namespace scenario {
namespace {

struct Answer {
  int exit_code = -1;
  std::string out;
};

// Runs `program` in the sandbox's directory (nothing on standard input); its exit code and
// standard output.
Answer RunProgram(const Sandbox& box, const std::string& program,
                  const std::vector<std::string>& args) {
  const std::string out_path = box.Path("program.out");
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(box.dir().c_str()) != 0) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Answer answer;
  if (WIFEXITED(status)) answer.exit_code = WEXITSTATUS(status);
  answer.out = box.ReadFile("program.out").value_or("");
  return answer;
}

struct InformationCase {
  const char* name;
  bool kase;  // else recase
  std::vector<std::string> args;
  std::string starts_with;
  std::string also_holds;
};

void PrintTo(const InformationCase& c, std::ostream* os) {
  *os << c.name;
}

class InformationTest : public ::testing::TestWithParam<InformationCase> {};

TEST_P(InformationTest, PrintsAndExitsZero) {
  const InformationCase& c = GetParam();
  Sandbox box;  // holds kase alone: no bp.xxx, no words
  const Answer answer = RunProgram(box, c.kase ? box.kase() : std::string(RECASE_PROGRAM), c.args);
  EXPECT_EQ(answer.exit_code, 0) << answer.out;
  EXPECT_TRUE(answer.out.starts_with(c.starts_with)) << answer.out;
  EXPECT_NE(answer.out.find(c.also_holds), std::string::npos) << answer.out;
  EXPECT_EQ(answer.out.find("Casewright  Version"), std::string::npos) << "kase's banner";
}

const std::string kVersion = CASEWRIGHT_VERSION;

INSTANTIATE_TEST_SUITE_P(
    Programs, InformationTest,
    ::testing::Values(
        InformationCase{
            "KaseVersion", true, {"--version"}, "kase (Casewright) " + kVersion + "\n", ""},
        InformationCase{"KaseHelp", true, {"--help"}, "usage: kase ", "--version"},
        // The rest of the line is not looked at: information is asked for first.
        InformationCase{
            "KaseHelpBeforeAFile", true, {"--help", "x.pas"}, "usage: kase ", "Alt+Ins"},
        InformationCase{
            "RecaseVersion", false, {"--version"}, "recase (Casewright) " + kVersion + "\n", ""},
        InformationCase{"RecaseHelp", false, {"--help"}, "usage: recase ", "--version"}),
    [](const ::testing::TestParamInfo<InformationCase>& info) { return info.param.name; });

// Only the first argument asks: a later --help is for the IDE, as any argument kase does not take.
TEST(InformationTest, ALaterHelpGoesToTheIde) {
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("words", "Begin\r\n");
  ScriptRun run = RunScript(box, "expect-args --help\n", {"--help"});
  EXPECT_EQ(run.kase.exit_code, 0);
  EXPECT_TRUE(run.kase.out.starts_with(kBanner)) << run.kase.out;
  EXPECT_EQ(run.results, "done\n");
}

}  // namespace
}  // namespace scenario
