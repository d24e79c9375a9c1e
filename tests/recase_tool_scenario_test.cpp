// The same line through `recase --cp866 --all` (every identifier re-cased, as kase does) and
// through kase's service 65h, with the same KASE.CFG, the same words and the classes the Pascal
// tokenizer gives: the results are equal.
// kase runs with the scripted guest as its IDE, which puts the line and its classes into the
// guest's memory, reads a key (so the gate lets the line through) and calls 65h.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pascal/pascal_tokenizer.h"
#include "tests/scenario.h"

namespace scenario {
namespace {

// Runs recase in the sandbox's directory with `input` on standard input; its standard output.
std::string RecaseOutput(const Sandbox& box, const std::vector<std::string>& args,
                         const std::string& input) {
  const std::string in_path = box.Path("recase.in");
  const std::string out_path = box.Path("recase.out");
  box.WriteFile("recase.in", input);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(box.dir().c_str()) != 0) _exit(127);
    const int in = open(in_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    std::vector<char*> argv{const_cast<char*>(RECASE_PROGRAM)};
    for (const std::string& arg : args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(RECASE_PROGRAM, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "recase status " << status;
  return box.ReadFile("recase.out").value_or("");
}

// A script string: printable ASCII as it is, everything else escaped.
std::string Quoted(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}

// The editor's frame at SS:BP = 5000:0200, EnableWord 1, the class array at 5000:1000 (clear of
// the frame however long the line), the watched value at 6000:0314 equal to MarkValue 10.
std::string ServiceScript(const std::string& line, const std::string& expected) {
  std::vector<uint8_t> classes(line.size());
  pascal::TokenizeLine(line, pascal::LexState::kCode, classes,
                       pascal::ReservedWords::kObjectPascal);
  std::string script =
      "regs ss=5000 bp=0200 sp=01C0 cs=2000 ip=0100\n"
      "pokew 5000:01DC 0001\n"
      "pokew 5000:01DA 1000\n"
      "pokew 5000:0206 0300 6000\n"
      "int 66\nint 68 ax=000A\npokew 6000:0314 000A\n";
  script += "text 7000:0000 " + Quoted(line) + "\n";
  for (std::size_t i = 0; i < classes.size(); i += 16) {
    char at[32];
    std::snprintf(at, sizeof at, "poke 5000:%04zX", 0x1000 + i);
    script += at;
    for (std::size_t k = i; k < classes.size() && k < i + 16; ++k) {
      char byte[8];
      std::snprintf(byte, sizeof byte, " %02X", classes[k]);
      script += byte;
    }
    script += "\n";
  }
  char count[64];
  std::snprintf(count, sizeof count, "int 65 es=7000 si=0000 cx=%04zX\n", line.size());
  script += "keys 1E61\nint 16 ah=10\n";
  script += count;
  script += "expect-text 7000:0000 " + Quoted(expected) + "\n";
  return script;
}

TEST(RecaseToolScenario, ALineComesOutOfRecaseCp866AsOutOfService65h) {
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("words", "WriteLn\r\nGetMem\r\nMemory\r\nBlock\r\nRead\r\nCount\r\n");
  box.WriteFile("KASE.CFG", "STRINGS=U\r\nCOMMENTS=C\r\nNUMBERS=L\r\n");
  const std::string long_identifier(300, 'x');
  const std::string lines[] = {
      // Identifiers by the dictionary, reserved words, numbers, a string and a comment with
      // code page 866 Cyrillic letters, which kase upper-cases in mode U and C.
      "  IF getmemory(xblockread) THEN writeln('\xA0\xE0 abc', $FF, 1E5); {\xA0\xE5 readcount}",
      // The last 255 letters of a long identifier are matched, the first 45 keep their case.
      "  " + long_identifier + "blockread := Count;",
      // Directives, &-escaped names, character codes.
      "{$mode objfpc} &begin := #$0d + 'it''s'; // writeln",
  };
  for (const std::string& line : lines) {
    const std::string recased = RecaseOutput(box, {"--cp866", "--all"}, line);
    ASSERT_EQ(recased.size(), line.size());
    ASSERT_NE(recased, line);  // the line has something to change
    ScriptRun run = RunScript(box, ServiceScript(line, recased));
    EXPECT_EQ(run.results, "done\n") << line;
    EXPECT_EQ(run.kase.exit_code, 0);
  }
}

}  // namespace
}  // namespace scenario
