// Auto-save through the IDE's keyboard checks, with the clock frozen and set from the guest.
//
// A check that finds no key runs the auto-save test but answers from before it: the check
// that stores F2 still says nothing is waiting, and the next check finds F2. So "no save"
// below is two checks that both find nothing, and "a save" is a check that finds nothing
// followed by one that finds F2, which the IDE then reads.

#include <gtest/gtest.h>

#include <string>

#include "tests/scenario.h"

namespace scenario {
namespace {

constexpr const char* kNoSave =
    "int 16 ah=11\n"
    "expect zf=1\n"
    "int 16 ah=11\n"
    "expect zf=1\n";

constexpr const char* kSave =
    "int 16 ah=11\n"
    "expect zf=1\n"
    "int 16 ah=11\n"
    "expect zf=0 ax=3C00\n"
    "int 16 ah=10\n"
    "expect ax=3C00\n";

// The editor hands a line over (EnableWord 0: nothing recased, but the editor is active).
constexpr const char* kEditorWorks = "int 65 ss=5000 bp=0200 cx=0001\n";

std::string Read(const char* key) {
  return std::string("keys ") + key + "\nint 16 ah=10\n";
}

ScriptRun RunWithConfig(const std::string& config, const std::string& script) {
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("words", "");
  box.WriteFile("KASE.CFG", config);
  return RunScript(box, "clock freeze\nclock set 100000\n" + script);
}

// Defaults: 180 ticks of idle time, 1080 ticks between saves, both strictly exceeded.
TEST(AutoSaveScenario, IdleTimeAndPeriodAreExceededToTheTick) {
  const std::string script = Read("1E61") + kEditorWorks + "clock set 100180\n" +
                             kNoSave +                                        // 180 after the key
                             "clock set 100181\n" + kSave +                   // saved at 100181
                             kEditorWorks + "clock set 101261\n" + kNoSave +  // 1080 after it
                             "clock set 101262\n" + kSave;
  ScriptRun run = RunWithConfig("AUTOSAVE\r\n", script);
  EXPECT_EQ(run.results, "done\n");
  EXPECT_EQ(run.kase.out, kBanner + Lines({"AutoSave period is 60 seconds. IdleTime is 10 seconds.",
                                           "Words: 0", "Words: 0"}));
}

TEST(AutoSaveScenario, NothingIsStoredWithAutoSaveOff) {
  ScriptRun run = RunWithConfig("IDLETIME 0\r\n",
                                Read("1E61") + kEditorWorks + "clock advance 5000\n" + kNoSave);
  EXPECT_EQ(run.results, "done\n");
}

// With no waiting time, only the editor's activity and the last key decide.
TEST(AutoSaveScenario, NeedsTheEditorActiveSinceTheLastKeyAndNoRunKey) {
  const std::string script =
      Read("1E61") + "clock advance 5\n" + kNoSave +       // no line handed over since the key
      kEditorWorks + kSave +                               // now there was one
      kEditorWorks + Read("4B00") + "clock advance 1\n" +  // a navigation key keeps it
      kSave + kEditorWorks + Read("47E0") + "clock advance 1\n" +  // the separate Home does not
      kNoSave + kEditorWorks + Read("4300") + kEditorWorks +       // after F9, a run key
      "clock advance 1\n" + kNoSave + Read("4D00") + "clock advance 1\n" +  // Right: no run key
      kSave;
  ScriptRun run = RunWithConfig("AUTOSAVE 0\r\nIDLETIME 0\r\n", script);
  EXPECT_EQ(run.results, "done\n");
}

// Shift, Ctrl or Alt held stops the save and leaves the time of the last save as it was, so
// letting go saves at once; the lock and insert states do not matter.
TEST(AutoSaveScenario, ShiftCtrlOrAltHeldStopsIt) {
  std::string script;
  for (const char* held : {"01", "02", "04", "08", "0F"}) {
    script += std::string(kEditorWorks) + "clock advance 1\nshift " + held + "\n" + kNoSave +
              "shift 00\n" + kSave;
  }
  for (const char* held : {"10", "20", "40", "80", "F0"}) {
    script += std::string(kEditorWorks) + "clock advance 1\nshift " + held + "\n" + kSave;
  }
  ScriptRun run = RunWithConfig("AUTOSAVE 0\r\nIDLETIME 0\r\n", Read("1E61") + script);
  EXPECT_EQ(run.results, "done\n");
}

// F2 in the word popup switches auto-save on while the IDE runs.
TEST(AutoSaveScenario, PopupF2SwitchesItOn) {
  const std::string script = Read("1E61") + kEditorWorks + "clock advance 5000\n" + kNoSave +
                             "keys A200 3C00\n"
                             "int 16 ah=11\n"
                             "expect ax=A200 zf=1\n" +
                             kEditorWorks + "clock advance 1\n" + kSave;
  ScriptRun run = RunWithConfig("IDLETIME 0\r\n", script);
  EXPECT_EQ(run.results, "done\n");
}

// The count starts again at midnight (past 1800B0h ticks). Differences to readings from before
// midnight are negative: no save until a key is read after midnight and the count has passed
// the last save again.
TEST(AutoSaveScenario, MidnightMakesTheDifferencesNegative) {
  const std::string script = std::string("clock set 1573000\n") + Read("1E61") + kEditorWorks +
                             "clock advance 1\n" + kSave +           // saved at 1573001
                             kEditorWorks + "clock advance 100\n" +  // after midnight
                             "expect-clock 61\n"
                             "int 1a ah=00\n"
                             "expect al=01 cx=0000 dx=003D\n" +
                             kNoSave + Read("1E61") + kEditorWorks + "clock advance 1\n" +
                             kNoSave +  // the last save is still ahead of the count
                             "clock set 1573002\n" + kSave;
  ScriptRun run = RunWithConfig("AUTOSAVE 0\r\nIDLETIME 0\r\n", script);
  EXPECT_EQ(run.results, "done\n");
}

// The popup's own key reads are key reads: its closing key restarts the idle time.
TEST(AutoSaveScenario, PopupKeysRestartTheIdleTime) {
  const std::string script = Read("1E61") + "clock advance 200\n" +
                             "keys A200 011B\n"
                             "int 16 ah=11\n"
                             "expect ax=A200 zf=1\n" +
                             kEditorWorks + kNoSave + "clock advance 90\n" + kNoSave +
                             "clock advance 1\n" + kSave;
  ScriptRun run = RunWithConfig("AUTOSAVE 0\r\nIDLETIME 5\r\n", script);
  EXPECT_EQ(run.results, "done\n");
}

}  // namespace
}  // namespace scenario
