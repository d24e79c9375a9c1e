// The IDE's side of the case correction: keys read through interrupt 16h, then services 66h,
// 68h and 65h called the way the editor calls them, with the line in the guest's memory.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/scenario.h"

namespace scenario {
namespace {

// The editor's frame at SS:BP = 5000:0200: EnableWord at BP-36 (01DC), the class array's
// offset at BP-38 (01DA, the array at 5000:0100), and at BP+6 (0206) the far pointer 6000:0300
// that 66h takes, so the watched value lies at 6000:0314. The line itself is at 7000:0000.
constexpr const char* kEditorFrame =
    "regs ss=5000 bp=0200 sp=01C0 cs=2000 ip=0100\n"
    "pokew 5000:01DC 0001\n"
    "pokew 5000:01DA 0100\n"
    "pokew 5000:0206 0300 6000\n";

// Watches the value, sets MarkValue to 10 and the watched value to `w`.
std::string WatchAndMark(int w) {
  char line[64];
  std::snprintf(line, sizeof line, "pokew 6000:0314 %04X\n", w);
  return std::string("int 66\nint 68 ax=000A\n") + line;
}

constexpr const char* kWords = "WriteLn\r\nBegin\r\n";

void PrepareBox(const Sandbox& box) {
  box.UseScriptGuest();
  box.WriteFile("words", kWords);
}

// With the default classes: reserved words lower case, identifiers from the dictionary,
// numbers upper case, whitespace left alone.
TEST(RecaseScenario, LineIsRecasedInTheGuestsMemoryAfterAKeyWasRead) {
  Sandbox box;
  PrepareBox(box);
  const std::string script =
      std::string(kEditorFrame) +
      "text 7000:0000 \"BEGIN writeln 0ffh\"\n"
      "poke 5000:0100 03 03 03 03 03 01 04 04 04 04 04 04 04 01 07 07 07 07\n"
      "keys 1E61\n"
      "int 16 ah=10\n"
      "expect ax=1E61\n"
      "# No 66h yet: nothing is read through the watch, nothing recased.\n"
      "int 65 es=7000 si=0000 cx=0012\n"
      "expect dx=0000\n"
      "expect-text 7000:0000 \"BEGIN writeln 0ffh\"\n" +
      WatchAndMark(10) +
      "int 65 es=7000 si=0000 cx=0012\n"
      "expect-text 7000:0000 \"begin WriteLn 0FFH\"\n"
      "expect-mem 5000:0100 03 03 03 03 03 01 04 04 04 04 04 04 04 01 07\n";
  ScriptRun run = RunScript(box, script);
  EXPECT_EQ(run.results, "done\n");
  EXPECT_EQ(run.kase.exit_code, 0);
}

struct GateCase {
  const char* key;   // the key code as read
  const char* read;  // the read function, 00 or 10
  int watched;       // W, with MarkValue 10
  bool recased;
};

// The class of the last key read decides how far W may be from M.
TEST(RecaseScenario, KeyClassOfRealReadsOpensTheGate) {
  const GateCase cases[] = {
      {"1E61", "10", 10, true},   // a: class 1, W = M
      {"1E61", "00", 10, true},   // the same through the basic read
      {"1E61", "10", 11, false},  // class 1 needs W = M
      {"4300", "10", 10, false},  // F9: class 0
      {"4700", "10", 10, false},  // Home: class 0
      {"47E0", "10", 10, false},  // the separate Home key: class 0
      {"2827", "10", 10, false},  // the apostrophe: class 0
      {"3920", "10", 10, true},   // Space: class 2, W = M
      {"3920", "10", 11, false},  //   but not M + 1
      {"1414", "10", 10, true},   // Ctrl+T: class 2
      {"1C0D", "10", 11, true},   // Enter: class 3, W = M + 1
      {"1C0D", "10", 9, true},    //   W = M - 1
      {"1C0D", "10", 12, false},  //   not M + 2
      {"0E08", "00", 9, true},    // Backspace: class 3
      {"0800", "10", 11, true},   // 0800h: class 4, W = M + 1
      {"0800", "10", 9, false},   //   but not M - 1
  };
  Sandbox box;
  PrepareBox(box);
  std::string script = std::string(kEditorFrame) + "poke 5000:0100 04 04 04 04 04 04 04\n" +
                       "int 66\nint 68 ax=000A\n";
  for (const GateCase& c : cases) {
    char lines[512];
    std::snprintf(lines, sizeof lines,
                  "# key %s read with %s, W = %d\n"
                  "text 7000:0000 \"writeln\"\n"
                  "pokew 6000:0314 %04X\n"
                  "keys %s\n"
                  "int 16 ah=%s\n"
                  "expect ax=%s\n"
                  "int 65 es=7000 si=0000 cx=0007\n"
                  "expect-text 7000:0000 \"%s\"\n",
                  c.key, c.read, c.watched, c.watched, c.key, c.read, c.key,
                  c.recased ? "WriteLn" : "writeln");
    script += lines;
  }
  ScriptRun run = RunScript(box, script);
  EXPECT_EQ(run.results, "done\n");
}

// A check sees the key but changes no state: the class stays that of the last key read.
TEST(RecaseScenario, BasicCheckWithAKeyWaitingLeavesTheKeyClass) {
  Sandbox box;
  PrepareBox(box);
  const std::string script = std::string(kEditorFrame) + "poke 5000:0100 04 04 04 04 04 04 04\n" +
                             WatchAndMark(10) +
                             "keys 4300 1E61\n"
                             "int 16 ah=10\n"
                             "expect ax=4300\n"
                             "int 16 ah=01\n"
                             "expect ax=1E61 zf=0\n"
                             "text 7000:0000 \"writeln\"\n"
                             "int 65 es=7000 si=0000 cx=0007\n"
                             "expect-text 7000:0000 \"writeln\"\n"
                             "int 16 ah=00\n"
                             "expect ax=1E61\n"
                             "int 65 es=7000 si=0000 cx=0007\n"
                             "expect-text 7000:0000 \"WriteLn\"\n";
  ScriptRun run = RunScript(box, script);
  EXPECT_EQ(run.results, "done\n");
}

// Every register but the service's outputs comes back as it was passed, and so do the flags,
// whether the flags were all set or all clear and whether the line was recased or not.
TEST(RecaseScenario, ServicesKeepEveryRegisterButTheirOutputs) {
  Sandbox box;
  PrepareBox(box);
  std::string script = std::string(kEditorFrame) + "poke 5000:0100 04 04 04 04 04 04 04\n" +
                       "text 7000:0000 \"writeln\"\n";
  for (const char* flags : {"0AD7", "0002"}) {
    const std::string all = std::string(" ax=1111 bx=2222 dx=4444 di=6666 ds=7777 flags=") + flags;
    script += "int 65 cx=0000 si=5555 es=8888" + all +
              "\n"
              "expect dx=0000\n"
              "expect-unchanged except dx\n"
              "int 66 cx=3333 si=5555 es=8888" +
              all +
              "\n"
              "expect es=6000 di=0300\n"
              "expect-unchanged except es di\n"
              "int 68 cx=3333 si=5555 es=8888" +
              all +
              "\n"
              "expect ax=0011\n"
              "expect-unchanged except ax\n"
              "int 68 ax=000A\n"
              "pokew 6000:0314 000A\n"
              "keys 1E61\n"
              "int 16 ah=10\n"
              "text 7000:0000 \"writeln\"\n"
              "int 65 cx=0007 si=0000 es=7000" +
              all +
              "\n"
              "expect dx=0000\n"
              "expect-unchanged except dx\n"
              "expect-text 7000:0000 \"WriteLn\"\n";
  }
  ScriptRun run = RunScript(box, script);
  EXPECT_EQ(run.results, "done\n");
}

// 66h watches the pointer plus 20: a later change of the value there is seen without a new
// call; 68h keeps AL only.
TEST(RecaseScenario, WatchedValueIsReadAfreshAndMarkTakesAlOnly) {
  Sandbox box;
  PrepareBox(box);
  const std::string script = std::string(kEditorFrame) + "poke 5000:0100 04 04 04 04 04 04 04\n" +
                             "int 66\n"
                             "int 68 ax=120A\n"
                             "expect ax=000A\n"
                             "pokew 6000:0314 0020\n"
                             "keys 1E61\n"
                             "int 16 ah=10\n"
                             "text 7000:0000 \"writeln\"\n"
                             "int 65 es=7000 si=0000 cx=0007\n"
                             "expect-text 7000:0000 \"writeln\"\n"
                             "pokew 6000:0314 000A\n"
                             "int 65 es=7000 si=0000 cx=0007\n"
                             "expect-text 7000:0000 \"WriteLn\"\n"
                             "# EnableWord 0 closes the gate.\n"
                             "pokew 5000:01DC 0000\n"
                             "text 7000:0000 \"writeln\"\n"
                             "int 65 es=7000 si=0000 cx=0007\n"
                             "expect-text 7000:0000 \"writeln\"\n";
  ScriptRun run = RunScript(box, script);
  EXPECT_EQ(run.results, "done\n");
}

// The class modes come from KASE.CFG, and an argument overrides the file.
TEST(RecaseScenario, ConfigurationSetsTheClassModes) {
  Sandbox box;
  PrepareBox(box);
  box.WriteFile("KASE.CFG", "IDENTIFIERS capitalise\r\nNUMBERS L\r\nRESERVEDWORDS=upper\r\n");
  const std::string script =
      std::string(kEditorFrame) +
      "text 7000:0000 \"writeln 0FFh begin\"\n"
      "poke 5000:0100 04 04 04 04 04 04 04 01 07 07 07 07 01 03 03 03 03 03\n" +
      WatchAndMark(10) +
      "keys 1E61\n"
      "int 16 ah=10\n"
      "int 65 es=7000 si=0000 cx=0012\n"
      "expect-text 7000:0000 \"Writeln 0FFH BEGIN\"\n";
  ScriptRun run = RunScript(box, script, {"/NUMBERS=Upper"});
  EXPECT_EQ(run.results, "done\n");
}

// Through the hook the IDE gets the keyboard service's AX and flags and every other register
// as it passed them. A basic check is handed on as an extended one, so it reports the codes
// only the extended functions report; the basic read still translates and drops them.
TEST(RecaseScenario, KeyboardCallsKeepTheCallersRegisters) {
  Sandbox box;
  PrepareBox(box);
  const std::string all = " bx=2222 cx=3333 dx=4444 si=5555 di=6666 bp=7777 ds=8888 es=9999\n";
  const std::string script =
      "regs cs=2000 ip=0100 sp=01C0 ss=5000\n"
      "keys 47E0 A200 1E61\n"
      "int 16 ah=01" +
      all +
      "expect ax=47E0 zf=0\n"
      "expect-unchanged except ax flags\n"
      "int 16 ah=00" +
      all +
      "expect ax=4700\n"
      "expect-unchanged except ax flags\n"
      "# The basic read drops Alt+Ins and takes the key after it.\n"
      "int 16 ah=00" +
      all +
      "expect ax=1E61\n"
      "expect-unchanged except ax flags\n"
      "int 16 ah=05 cx=3062\n"
      "expect al=00\n"
      "int 16 ah=11" +
      all +
      "expect ax=3062 zf=0\n"
      "expect-unchanged except ax flags\n"
      "# The popup opened by a check leaves the registers too.\n"
      "int 16 ah=10\n"
      "keys A200 011B\n"
      "int 16 ah=11" +
      all +
      "expect ax=A200 zf=1\n"
      "expect-unchanged except ax flags\n";
  ScriptRun run = RunScript(box, script);
  EXPECT_EQ(run.results, "done\n");
}

// WatchRef is the pointer plus 20 with the offset wrapping in its segment; the tolerant key
// classes compare W and M modulo 256, the exact ones as 16-bit numbers.
TEST(RecaseScenario, WatchWrapsInItsSegmentAndTolerancesAreModulo256) {
  Sandbox box;
  PrepareBox(box);
  std::string script =
      "regs ss=5000 bp=0200\n"
      "pokew 5000:01DC 0001\n"
      "pokew 5000:01DA 0100\n"
      "pokew 5000:0206 FFF0 6000\n"
      "poke 5000:0100 04 04 04 04 04 04 04\n"
      "int 66\n"
      "expect es=6000 di=FFF0\n"
      "int 68 ax=0001\n"
      "pokew 6000:0004 0101\n";
  // With M = 1 and W = 257: Enter (class 3) and 0800h (class 4) recase, a and Space do not.
  for (const auto& [key, recased] : {std::pair{"1C0D", true}, std::pair{"0800", true},
                                     std::pair{"1E61", false}, std::pair{"3920", false}}) {
    script += std::string("keys ") + key +
              "\n"
              "int 16 ah=10\n"
              "text 7000:0000 \"writeln\"\n"
              "int 65 es=7000 si=0000 cx=0007\n"
              "expect-text 7000:0000 \"" +
              (recased ? "WriteLn" : "writeln") + "\"\n";
  }
  ScriptRun run = RunScript(box, script);
  EXPECT_EQ(run.results, "done\n");
}

}  // namespace
}  // namespace scenario
