#include "kase/video/video_substitution.h"

#include <gtest/gtest.h>

#include "kase/handler_offsets.h"
#include "kase/testing/fake_pc.h"
#include "casing/testing/recording_console.h"

namespace kase {
namespace {

constexpr FarAddress kBiosVideo = {0xF000, 0x0010};
constexpr FarAddress kHook = {0xD000, kVideoHookOffset};

// A video BIOS with the modes the tests use: it keeps columns, rows and the cursor in the BIOS
// data area and records the requests it receives.
class VideoFixture : public testing::Test {
 protected:
  FakePc pc;
  RecordingConsole console;
  std::vector<CpuFrame> bios_requests;

  void SetUp() override {
    pc.SetVector(kVideoInterrupt, kBiosVideo);
    pc.Register(kBiosVideo, [this](CpuFrame& r) { Bios(r); });
    SetMode(80, 25);
  }

  void SetMode(uint16_t columns, uint8_t rows) {
    pc.Write16(bios::kDataSegment, bios::kColumns, columns);
    pc.Write8(bios::kDataSegment, bios::kRowsMinusOne, static_cast<uint8_t>(rows - 1));
    SetCursor(0, 0);
  }
  void SetCursor(uint8_t row, uint8_t column) {
    pc.Write8(bios::kDataSegment, bios::kCursorRow, row);
    pc.Write8(bios::kDataSegment, bios::kCursorColumn, column);
  }
  uint8_t Row() { return pc.Read8(bios::kDataSegment, bios::kCursorRow); }
  uint8_t Column() { return pc.Read8(bios::kDataSegment, bios::kCursorColumn); }
  uint16_t Columns() { return pc.Read16(bios::kDataSegment, bios::kColumns); }

  void Bios(CpuFrame& r) {
    bios_requests.push_back(r);
    if (r.ax == 0x4F02) {
      switch (r.bx & 0x7FFF) {
        case 0x109:
          SetMode(132, 25);
          break;
        case 0x10A:
          SetMode(132, 43);
          break;
        default:
          r.ax = 0x014F;
          return;
      }
      r.ax = 0x004F;
    } else if (r.ah() == 0x00) {
      uint8_t mode = r.al() & 0x7F;
      SetMode(mode == 1 ? 40 : 80, 25);
    } else if (r.ah() == 0x02) {
      SetCursor(r.dx >> 8, r.dx & 0xFF);
      return;
    } else {
      return;
    }
    r.flags = 0x0ACE;  // so the tests see these flags come back
  }
};

TEST(ModeRequestTest, Table) {
  struct Case {
    int16_t mode;
    uint16_t ax, bx;
  };
  const Case cases[] = {
      {265, 0x4F02, 0x8109}, {256, 0x4F02, 0x8100}, {3, 0x0083, 0},           {200, 0x00C8, 0},
      {128, 0x0080, 0},      {255, 0x00FF, 0},      {-32503, 0x4F02, 0x8109}, {-1, 0x4F02, 0xFFFF},
  };
  for (const Case& c : cases) {
    CpuFrame base;
    base.cx = 0x1234;
    CpuFrame r = ModeRequest(c.mode, base);
    EXPECT_EQ(r.ax, c.ax) << c.mode;
    EXPECT_EQ(r.bx, c.bx) << c.mode;
    EXPECT_EQ(r.cx, 0x1234);
  }
}

TEST_F(VideoFixture, EnterKeepsTheLinearCursorPositionAndInstallsTheHook) {
  SetCursor(10, 5);  // 805 on 80 columns
  VideoSubstitution video(pc, console, 265, kHook);
  video.EnterSubstMode();
  ASSERT_GE(bios_requests.size(), 2u);
  EXPECT_EQ(bios_requests[0].ax, 0x4F02);
  EXPECT_EQ(bios_requests[0].bx, 0x8109);
  EXPECT_EQ(Columns(), 132);
  EXPECT_EQ(Row(), 6);
  EXPECT_EQ(Column(), 13);
  EXPECT_EQ(pc.GetVector(kVideoInterrupt), kHook);
  EXPECT_EQ(video.saved_video_vector(), kBiosVideo);
}

TEST_F(VideoFixture, TheHookReplacesModeThreeFromTheFirstCallerOnly) {
  VideoSubstitution video(pc, console, 265, kHook);
  video.EnterSubstMode();
  pc.Register(kHook, [&](CpuFrame& r) { video.VideoHook(r); });

  // The IDE sets mode 3 itself (which is 80 columns), with the cursor at 805 of 80 columns.
  SetMode(80, 25);
  SetCursor(10, 5);
  bios_requests.clear();
  CpuFrame ide;
  ide.ax = 0x0003;
  ide.cs = 0x1111;
  ide.cx = 0x5555;
  ide.flags = 0x0202;
  pc.Interrupt(kVideoInterrupt, ide);
  ASSERT_EQ(bios_requests.size(), 2u);  // the mode request, then the cursor through the hook
  EXPECT_EQ(bios_requests[0].ax, 0x4F02);
  EXPECT_EQ(bios_requests[0].bx, 0x8109);
  EXPECT_EQ(bios_requests[0].cx, 0x5555);
  EXPECT_EQ(bios_requests[0].flags, 0x0202);
  EXPECT_EQ(bios_requests[1].ax, 0x0200);
  EXPECT_EQ(ide.ax, 0x004F);  // the BIOS's answer reaches the caller
  EXPECT_EQ(ide.flags, 0x0ACE);
  EXPECT_EQ(ide.cs, 0x1111);
  EXPECT_EQ(Row(), 6);
  EXPECT_EQ(Column(), 13);
  EXPECT_FALSE(video.first_mode_set());
  EXPECT_EQ(video.subst_caller(), 0x1111);

  // Another code segment, mode 3 without clearing, and mode 1 all pass unchanged.
  struct Case {
    uint16_t ax, cs;
  };
  for (Case c : {Case{0x0003, 0x2222}, Case{0x0083, 0x1111}, Case{0x0001, 0x1111}}) {
    bios_requests.clear();
    CpuFrame r;
    r.ax = c.ax;
    r.cs = c.cs;
    pc.Interrupt(kVideoInterrupt, r);
    ASSERT_EQ(bios_requests.size(), 1u) << c.ax;
    EXPECT_EQ(bios_requests[0].ax, c.ax);
  }
  // The first caller is still substituted.
  bios_requests.clear();
  CpuFrame again;
  again.ax = 0x0003;
  again.cs = 0x1111;
  pc.Interrupt(kVideoInterrupt, again);
  EXPECT_EQ(bios_requests[0].ax, 0x4F02);
}

TEST_F(VideoFixture, LeavingBelowTheLastRowOfModeThreeWritesOneLineEnd) {
  VideoSubstitution video(pc, console, 266, kHook);
  video.EnterSubstMode();
  EXPECT_EQ(pc.Read8(bios::kDataSegment, bios::kRowsMinusOne), 42);
  SetCursor(42, 0);
  bios_requests.clear();
  video.LeaveSubstMode();
  EXPECT_EQ(pc.GetVector(kVideoInterrupt), kBiosVideo);
  ASSERT_FALSE(bios_requests.empty());
  EXPECT_EQ(bios_requests[0].ax, 0x0083);
  EXPECT_EQ(Columns(), 80);
  EXPECT_EQ(Row(), 24);
  EXPECT_EQ(Column(), 0);
  EXPECT_EQ(console.out, "\r\n");
}

TEST_F(VideoFixture, LeavingInsideModeThreeWritesNothing) {
  VideoSubstitution video(pc, console, 265, kHook);
  video.EnterSubstMode();
  SetCursor(10, 100);  // 1420 on 132 columns: row 17, column 60 of mode 3
  video.LeaveSubstMode();
  EXPECT_EQ(Row(), 17);
  EXPECT_EQ(Column(), 60);
  EXPECT_EQ(console.out, "");
}

TEST_F(VideoFixture, NoColumnsLeavesTheCursorAlone) {
  // A BIOS that has no mode 10Ch and a data area with no columns: nothing to place by.
  VideoSubstitution video(pc, console, 268, kHook);
  SetCursor(3, 4);
  pc.Write16(bios::kDataSegment, bios::kColumns, 0);
  video.EnterSubstMode();
  EXPECT_EQ(Row(), 3);
  EXPECT_EQ(Column(), 4);
  ASSERT_EQ(bios_requests.size(), 1u);  // the mode request alone, no cursor request
  EXPECT_EQ(bios_requests[0].bx, 0x810C);
}

}  // namespace
}  // namespace kase
