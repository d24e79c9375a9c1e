#include "kase/engine/ide_services.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kase/testing/fake_pc.h"

namespace kase {
namespace {

constexpr uint16_t kStack = 0x3000;
constexpr uint16_t kBp = 0x0400;
constexpr uint16_t kLineSegment = 0x4000;
constexpr uint16_t kClassesAt = 0x0800;
constexpr uint16_t kRecord = 0x5000;  // segment of the IDE's state record

// A PC whose memory counts reads inside a watched area.
class CountingPc : public FakePc {
 public:
  uint8_t Read8(uint16_t segment, uint16_t offset) const override {
    if (segment == kRecord) ++record_reads;
    return FakePc::Read8(segment, offset);
  }
  mutable int record_reads = 0;
};

class IdeServicesTest : public testing::Test {
 protected:
  CountingPc pc;
  SharedState shared;
  ClassModeTable modes = kInitialClassModes;
  WordLists words;
  std::unique_ptr<IdeServiceState> services = std::make_unique<IdeServiceState>();

  void SetUp() override {
    for (auto w : {"WriteLn", "Get", "Mem"})
      ASSERT_EQ(words.Insert(NewWordItem(w)), AddResult::kAdded);
  }

  CpuFrame Frame() {
    CpuFrame f;
    f.ax = 0x1111;
    f.bx = 0x2222;
    f.cx = 0x3333;
    f.dx = 0x4444;
    f.si = 0x0010;
    f.di = 0x5555;
    f.bp = kBp;
    f.sp = kBp - 0x40;
    f.ds = 0x6666;
    f.es = kLineSegment;
    f.ss = kStack;
    f.cs = 0x7777;
    f.ip = 0x8888;
    f.flags = 0x0A93;
    return f;
  }

  // Puts a line and its classes where service 65h reads them.
  void PutLine(const std::string& text, const std::string& classes, uint16_t si = 0x0010) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      pc.Write8(kLineSegment, static_cast<uint16_t>(si + i), static_cast<uint8_t>(text[i]));
      pc.Write8(kStack, static_cast<uint16_t>(kClassesAt + i),
                static_cast<uint8_t>(classes[i] - '0'));
    }
    pc.Write16(kStack, kBp - 38, kClassesAt);
  }
  std::string Line(std::size_t n, uint16_t si = 0x0010) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
      s += static_cast<char>(pc.Read8(kLineSegment, static_cast<uint16_t>(si + i)));
    return s;
  }

  // Calls 66h with a pointer to the state record and 68h with `mark`.
  void Point(uint8_t mark, uint16_t watched) {
    pc.Write16(kStack, kBp + 6, 0x0100);
    pc.Write16(kStack, kBp + 8, kRecord);
    pc.Write16(kRecord, 0x0100 + 20, watched);
    CpuFrame f = Frame();
    ServeSetWatchRef(f, pc, *services);
    f = Frame();
    f.ax = mark;
    ServeSetMarkValue(f, *services);
  }

  CpuFrame Recase(uint16_t count, uint16_t enable = 1) {
    pc.Write16(kStack, kBp - 36, enable);
    CpuFrame f = Frame();
    f.cx = count;
    ServeRecaseLine(f, pc, shared, modes, words, *services);
    return f;
  }
};

TEST_F(IdeServicesTest, RecaseLineChangesOnlyDxAndTheLine) {
  Point(3, 3);
  shared.key_class = KeyClass::kPrintable;
  PutLine("BEGIN writeln(getmem); END", "33333144444445444444551333");
  CpuFrame before = Frame();
  CpuFrame after = Recase(26);
  EXPECT_EQ(Line(26), "begin WriteLn(GetMem); end");
  before.cx = 26;
  before.dx = 0;
  EXPECT_EQ(after, before);
  EXPECT_TRUE(shared.editor_active);
}

TEST_F(IdeServicesTest, NothingBeforeTheWatchedValueIsKnown) {
  shared.key_class = KeyClass::kPrintable;
  PutLine("begin", "33333");
  pc.Write16(kStack, kBp - 36, 1);
  CpuFrame f = Frame();
  f.cx = 5;
  services->mark_value = 0;
  ServeRecaseLine(f, pc, shared, modes, words, *services);
  EXPECT_EQ(Line(5), "begin");
  PutLine("BEGIN", "33333");
  ServeRecaseLine(f, pc, shared, modes, words, *services);
  EXPECT_EQ(Line(5), "BEGIN");
  EXPECT_EQ(f.dx, 0);
  EXPECT_TRUE(shared.editor_active);
}

TEST_F(IdeServicesTest, ZeroCountOrEnableWordDoNothingButClearDxAndSetEditorActive) {
  Point(7, 7);
  shared.key_class = KeyClass::kPrintable;
  PutLine("BEGIN", "33333");
  for (auto [count, enable] : {std::pair{0, 1}, std::pair{5, 0}}) {
    shared.editor_active = false;
    pc.record_reads = 0;
    CpuFrame before = Frame();
    CpuFrame after = Recase(static_cast<uint16_t>(count), static_cast<uint16_t>(enable));
    before.cx = static_cast<uint16_t>(count);
    before.dx = 0;
    EXPECT_EQ(after, before);
    EXPECT_EQ(Line(5), "BEGIN");
    EXPECT_TRUE(shared.editor_active);
  }
}

TEST_F(IdeServicesTest, TheWatchedValueIsReadOnlyAfterTheFirstThreeTests) {
  Point(7, 7);
  PutLine("BEGIN", "33333");
  shared.key_class = KeyClass::kNone;
  pc.record_reads = 0;
  Recase(5);
  EXPECT_EQ(pc.record_reads, 0);
  shared.key_class = KeyClass::kPrintable;
  shared.auto_correct_on = false;
  Recase(5);
  EXPECT_EQ(pc.record_reads, 0);
  shared.auto_correct_on = true;
  Recase(5);
  EXPECT_EQ(pc.record_reads, 2);
  EXPECT_EQ(Line(5), "begin");
}

TEST_F(IdeServicesTest, ALaterChangeOfTheWatchedValueIsSeenWithoutANewCall) {
  Point(10, 9);
  shared.key_class = KeyClass::kPrintable;
  PutLine("BEGIN", "33333");
  Recase(5);
  EXPECT_EQ(Line(5), "BEGIN");
  pc.Write16(kRecord, 0x0100 + 20, 10);
  Recase(5);
  EXPECT_EQ(Line(5), "begin");
}

TEST_F(IdeServicesTest, SetWatchRefReturnsThePointerInEsDi) {
  pc.Write16(kStack, kBp + 6, 0xFFF0);
  pc.Write16(kStack, kBp + 8, 0x1234);
  CpuFrame before = Frame();
  CpuFrame f = Frame();
  ServeSetWatchRef(f, pc, *services);
  before.es = 0x1234;
  before.di = 0xFFF0;
  EXPECT_EQ(f, before);
  ASSERT_TRUE(services->watch_ref.has_value());
  // The offset wraps inside the segment.
  EXPECT_EQ(*services->watch_ref, (FarAddress{0x1234, 0x0004}));
}

TEST_F(IdeServicesTest, SetMarkValueTakesAlAndClearsAh) {
  CpuFrame f = Frame();
  f.ax = 0x1234;
  CpuFrame before = f;
  ServeSetMarkValue(f, *services);
  EXPECT_EQ(services->mark_value, 0x34);
  before.ax = 0x0034;
  EXPECT_EQ(f, before);
}

TEST_F(IdeServicesTest, ALineRunningPastItsSegmentWrapsInsideIt) {
  Point(1, 1);
  shared.key_class = KeyClass::kPrintable;
  PutLine("BEGIN", "33333", 0xFFFE);
  pc.Write16(kStack, kBp - 36, 1);
  CpuFrame f = Frame();
  f.si = 0xFFFE;
  f.cx = 5;
  ServeRecaseLine(f, pc, shared, modes, words, *services);
  EXPECT_EQ(Line(5, 0xFFFE), "begin");
  EXPECT_EQ(pc.Read8(kLineSegment + 0x1000, 0x0000), 0);  // nothing past the segment
}

TEST_F(IdeServicesTest, ANegativeCountPassesTheGateButWalksNothing) {
  Point(1, 1);
  shared.key_class = KeyClass::kPrintable;
  PutLine("BEGIN", "33333");
  Recase(0xFFFF);
  EXPECT_EQ(Line(5), "BEGIN");
  EXPECT_TRUE(shared.editor_active);
}

}  // namespace
}  // namespace kase
