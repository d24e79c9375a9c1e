#include "kase/keyboard/keyboard_hook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kase {
namespace {

TEST(ClassifyKeyTest, Table) {
  struct Case {
    KeyCode key;
    uint8_t key_class;
    const char* what;
  };
  const Case cases[] = {
      {0x0800, 4, "scan 08h, char 00h"},
      {0x1C0D, 3, "Enter"},
      {0x1C0A, 3, "Ctrl+Enter"},
      {0x0500, 3, "scan 05h"},
      {0x0600, 3, "scan 06h"},
      {0x0E08, 3, "Backspace"},
      {0x5300, 3, "Del"},
      {0x53E0, 3, "grey Del"},
      {0x0EF7, 3, "scan 0Eh char F7h"},
      {0x3920, 2, "Space"},
      {0x1414, 2, "Ctrl+T"},
      {0x0300, 2, "Ctrl+2"},
      {0x071E, 2, "Ctrl+6"},
      {0x1E61, 1, "a"},
      {0x1E41, 1, "Shift+A"},
      {0x2827, 0, "apostrophe"},
      {0x47E0, 0, "grey Home"},
      {0x4700, 0, "Home"},
      {0xA200, 0, "Alt+Ins"},
      {0x3C00, 0, "F2"},
      {0x011B, 0, "Esc"},
      {0x0F09, 0, "Tab"},
      {0x1C0E, 0, "scan 1Ch, other control char"},
      {0x0220, 1, "blank off the space key"},
      {0x357F, 1, "char 7Fh"},
      {0x00E1, 1, "char E1h"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClassifyKey(c.key), static_cast<KeyClass>(c.key_class)) << c.what;
}

TEST(KeyTablesTest, NavigationAndRunKeys) {
  for (KeyCode k :
       {0x4700, 0x4F00, 0x4900, 0x5100, 0x5200, 0x4B00, 0x4D00, 0x4800, 0x5000, 0x7300, 0x7400})
    EXPECT_TRUE(IsNavigationKey(k)) << std::hex << k;
  for (KeyCode k : {0x47E0, 0x4BE0, 0x5300, 0x1E61})
    EXPECT_FALSE(IsNavigationKey(k)) << k;
  for (KeyCode k : {0x3E00, 0x4100, 0x4200, 0x4300, 0x5C00, 0x6600, 0x7000})
    EXPECT_TRUE(IsRunKey(k)) << std::hex << k;
  for (KeyCode k : {0x4400, 0x3F00, 0x4300 | 0x20})
    EXPECT_FALSE(IsRunKey(k)) << k;
}

// The previous keyboard service as a script: it answers with a key code and the zero flag, and
// overwrites the registers the hook must not hand back.
class FakeCalls : public KeyboardHookCalls {
 public:
  KeyCode answer_key = 0;
  bool answer_empty = false;
  uint32_t ticks = 1000;
  std::vector<std::string> log;
  std::vector<CpuFrame> requests;
  SharedState* state = nullptr;

  void CallPrevious(CpuFrame& request) override {
    requests.push_back(request);
    log.push_back("previous");
    request.ax = answer_key;
    request.bx = request.cx = request.dx = request.si = request.di = 0xDEAD;
    request.es = request.ds = 0xBEEF;
    request.flags = static_cast<uint16_t>(answer_empty ? 0x0246 : 0x0206);
  }
  uint32_t ReadTicks() override {
    log.push_back("ticks");
    return ticks;
  }
  void RunWordPopup() override { log.push_back("popup " + std::to_string(static_cast<int>(state->popup_kind))); }
  void TryAutoSave() override { log.push_back("autosave"); }
};

class KeyboardHookTest : public testing::Test {
 protected:
  SharedState state;
  FakeCalls calls;
  void SetUp() override { calls.state = &state; }

  CpuFrame Call(uint16_t ax) {
    CpuFrame caller;
    caller.ax = ax;
    caller.bx = 0x1111;
    caller.cx = 0x2222;
    caller.dx = 0x3333;
    caller.si = 0x4444;
    caller.di = 0x5555;
    caller.es = 0x6666;
    caller.ds = 0x7777;
    caller.flags = 0x0202;
    WatchKeyboardCall(caller, state, calls);
    EXPECT_EQ(caller.bx, 0x1111);
    EXPECT_EQ(caller.cx, 0x2222);
    EXPECT_EQ(caller.dx, 0x3333);
    EXPECT_EQ(caller.si, 0x4444);
    EXPECT_EQ(caller.di, 0x5555);
    EXPECT_EQ(caller.es, 0x6666);
    EXPECT_EQ(caller.ds, 0x7777);
    return caller;
  }
};

TEST_F(KeyboardHookTest, ABasicCheckIsHandedOnAsAnExtendedOne) {
  calls.answer_key = 0x1E61;
  CpuFrame reply = Call(0x0100);
  ASSERT_EQ(calls.requests.size(), 1u);
  EXPECT_EQ(calls.requests[0].ax, 0x1100);
  EXPECT_EQ(calls.requests[0].bx, 0x1111);
  EXPECT_EQ(reply.ax, 0x1E61);
  EXPECT_EQ(reply.flags, 0x0206);
}

TEST_F(KeyboardHookTest, AltInsOrAltDelWaitingOpensThePopup) {
  struct Case {
    uint16_t ax;
    KeyCode key;
    uint16_t kind;
  };
  for (Case c : {Case{0x0100, kAltIns, 1}, Case{0x1100, kAltIns, 1}, Case{0x1100, kAltDel, 2},
                 Case{0x0100, kAltDel, 2}}) {
    calls.log.clear();
    calls.answer_key = c.key;
    CpuFrame reply = Call(c.ax);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"previous", "popup " + std::to_string(c.kind)}));
    EXPECT_EQ(state.popup_kind, PopupKind::kNone);
    EXPECT_EQ(reply.ax, c.key);
    EXPECT_TRUE(reply.zero_flag());
  }
}

TEST_F(KeyboardHookTest, AnotherKeyWaitingChangesNothing) {
  state.editor_active = true;
  state.auto_save_on = true;
  state.key_class = KeyClass::kLineEdit;
  calls.answer_key = 0x1E61;
  SharedState before = state;
  CpuFrame reply = Call(0x1100);
  EXPECT_EQ(calls.log, std::vector<std::string>{"previous"});
  EXPECT_FALSE(reply.zero_flag());
  EXPECT_EQ(state.key_class, before.key_class);
  EXPECT_EQ(state.last_key_ticks, before.last_key_ticks);
}

TEST_F(KeyboardHookTest, NothingWaitingRunsAutoSaveOnlyWhenAllThreeFlagsAllow) {
  calls.answer_empty = true;
  struct Case {
    uint8_t editor_active, auto_save_on, run_key_last;
    bool runs;
  };
  const Case cases[] = {
      {1, 1, 0, true},
      {0, 1, 0, false},
      {1, 0, 0, false},
      {1, 1, 1, false},
  };
  for (const Case& c : cases) {
    state.editor_active = c.editor_active;
    state.auto_save_on = c.auto_save_on;
    state.run_key_last = c.run_key_last;
    calls.log.clear();
    CpuFrame reply = Call(0x0100);
    EXPECT_EQ(calls.log.size() == 2 && calls.log[1] == "autosave", c.runs);
    EXPECT_TRUE(reply.zero_flag());
  }
}

TEST_F(KeyboardHookTest, AReadClassifiesAndRecordsTheKey) {
  state.editor_active = true;
  calls.answer_key = 0x4300;  // F9
  calls.ticks = 4242;
  CpuFrame reply = Call(0x1000);
  EXPECT_EQ(reply.ax, 0x4300);
  EXPECT_EQ(state.key_class, KeyClass::kNone);
  EXPECT_FALSE(state.editor_active);
  EXPECT_TRUE(state.run_key_last);
  EXPECT_EQ(state.last_key_ticks, 4242u);

  state.editor_active = true;
  calls.answer_key = 0x4700;  // Home keeps EditorActive
  Call(0x0000);
  EXPECT_TRUE(state.editor_active);
  EXPECT_FALSE(state.run_key_last);
  EXPECT_EQ(calls.requests.back().ax, 0x0000);

  calls.answer_key = 0x47E0;  // the grey Home does not
  Call(0x1000);
  EXPECT_FALSE(state.editor_active);
}

TEST_F(KeyboardHookTest, AReadOfAltInsOpensNoPopup) {
  state.editor_active = true;
  calls.answer_key = kAltIns;
  Call(0x1000);
  EXPECT_EQ(calls.log, (std::vector<std::string>{"previous", "ticks"}));
  EXPECT_EQ(state.key_class, KeyClass::kNone);
  EXPECT_FALSE(state.editor_active);
}

TEST_F(KeyboardHookTest, OtherFunctionsPassThroughWithoutStateChanges) {
  state.editor_active = true;
  state.key_class = KeyClass::kSpaceLike;
  for (uint16_t ax : {0x0500, 0x0200, 0x1200, 0x0300}) {
    calls.log.clear();
    calls.answer_key = 0x00AB;
    CpuFrame reply = Call(ax);
    EXPECT_EQ(calls.requests.back().ax, ax);
    EXPECT_EQ(reply.ax, 0x00AB);
    EXPECT_EQ(reply.flags, 0x0206);
    EXPECT_EQ(calls.log, std::vector<std::string>{"previous"});
  }
  EXPECT_TRUE(state.editor_active);
  EXPECT_EQ(state.key_class, KeyClass::kSpaceLike);
}

}  // namespace
}  // namespace kase
