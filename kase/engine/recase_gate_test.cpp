#include "kase/engine/recase_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "casing/recasing/test_words.h"

namespace kase {
namespace {

// Hands out a fixed WatchedValue and counts the reads.
class FakeWatchedValue : public WatchedValueReader {
 public:
  explicit FakeWatchedValue(std::optional<uint16_t> value) : value_(value) {}
  std::optional<uint16_t> ReadWatchedValue() override {
    ++reads;
    return value_;
  }
  int reads = 0;

 private:
  std::optional<uint16_t> value_;
};

// Key classes by their numbers 0 to 4, as the classification table gives them.
RecaseGateInputs OpenGate(uint8_t key_class, uint8_t mark) {
  return {.enable_word = 1,
          .key_class = static_cast<KeyClass>(key_class),
          .auto_correct_on = true,
          .mark_value = mark};
}

TEST(RecaseGateTest, WatchedValueAgainstMarkValueByKeyClass) {
  struct Case {
    uint8_t key_class;
    uint8_t mark;
    uint16_t watched;
    bool passes;
  };
  const Case cases[] = {
      {1, 10, 9, false},
      {1, 10, 10, true},
      {1, 10, 11, false},  //
      {2, 10, 9, false},
      {2, 10, 10, true},
      {2, 10, 11, false},  //
      {3, 10, 8, false},
      {3, 10, 9, true},
      {3, 10, 10, true},
      {3, 10, 11, true},
      {3, 10, 12, false},  //
      {4, 10, 9, false},
      {4, 10, 10, true},
      {4, 10, 11, true},
      {4, 10, 12, false},
      // Modulo 256 for 3 and 4, as 16-bit numbers for 1 and 2.
      {1, 1, 257, false},
      {2, 1, 257, false},
      {3, 1, 257, true},
      {4, 1, 257, true},
      {3, 0, 255, true},
      {4, 0, 255, false},
      {3, 255, 0, true},
      {4, 255, 0, true},
      {4, 255, 256, true},
      {2, 255, 255, true},
      // Other key classes never pass.
      {5, 10, 10, false},
      {255, 10, 10, false},
  };
  for (const Case& c : cases) {
    FakeWatchedValue watched(c.watched);
    EXPECT_EQ(RecaseGate(OpenGate(c.key_class, c.mark), 1, watched), c.passes)
        << "KeyClass " << int{c.key_class} << " M " << int{c.mark} << " W " << c.watched;
  }
}

TEST(RecaseGateTest, ReadsWatchedValueOnlyAfterTheFirstThreeTests) {
  struct Case {
    RecaseGateInputs inputs;
    int16_t count;
    int reads;
    bool passes;
  };
  const Case cases[] = {
      {{.enable_word = 0,
        .key_class = KeyClass::kPrintable,
        .auto_correct_on = true,
        .mark_value = 7},
       5,
       0,
       false},
      {{.enable_word = 1, .key_class = KeyClass::kNone, .auto_correct_on = true, .mark_value = 7},
       5,
       0,
       false},
      {{.enable_word = 1,
        .key_class = KeyClass::kPrintable,
        .auto_correct_on = false,
        .mark_value = 7},
       5,
       0,
       false},
      {{.enable_word = 0x8000,
        .key_class = KeyClass::kPrintable,
        .auto_correct_on = true,
        .mark_value = 7},
       5,
       1,
       true},
      // The count is tested last, after the read; a negative count passes the gate.
      {{.enable_word = 1,
        .key_class = KeyClass::kPrintable,
        .auto_correct_on = true,
        .mark_value = 7},
       0,
       1,
       false},
      {{.enable_word = 1,
        .key_class = KeyClass::kPrintable,
        .auto_correct_on = true,
        .mark_value = 7},
       -3,
       1,
       true},
  };
  for (const Case& c : cases) {
    FakeWatchedValue watched(7);
    EXPECT_EQ(RecaseGate(c.inputs, c.count, watched), c.passes);
    EXPECT_EQ(watched.reads, c.reads);
  }
}

TEST(RecaseGateTest, NoWatchedValueYetLetsNothingThrough) {
  FakeWatchedValue watched(std::nullopt);
  EXPECT_FALSE(RecaseGate(OpenGate(1, 0), 5, watched));
  EXPECT_EQ(watched.reads, 1);
}

// Class bytes from digits, one per character.
std::vector<uint8_t> Classes(std::string_view digits) {
  std::vector<uint8_t> classes;
  for (char d : digits)
    classes.push_back(static_cast<uint8_t>(d - '0'));
  return classes;
}

TEST(RecaseLineTest, GateThenWalk) {
  WordLists words;
  AddTestWords(words, {"GetMem"});
  MatchScratch scratch;
  const std::vector<uint8_t> classes = Classes("31444444");
  struct Case {
    RecaseGateInputs gate;
    uint16_t watched;
    int16_t count;
    bool walked;
    std::string expected;
  };
  const Case cases[] = {
      {OpenGate(1, 10), 10, 8, true, "x GetMem"},
      {OpenGate(1, 10), 11, 8, false, "X GETMEM"},
      {OpenGate(4, 10), 11, 8, true, "x GetMem"},
      {OpenGate(4, 10), 11, 0, false, "X GETMEM"},
      {OpenGate(4, 10), 11, -1, true, "X GETMEM"},
      {{.enable_word = 0,
        .key_class = KeyClass::kPrintable,
        .auto_correct_on = true,
        .mark_value = 10},
       10,
       8,
       false,
       "X GETMEM"},
  };
  for (const Case& c : cases) {
    std::string text = "X GETMEM";
    std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(text.data()), text.size());
    FakeWatchedValue watched(c.watched);
    EXPECT_EQ(GateAndRecaseLine(bytes, classes, c.count, c.gate, watched, kInitialClassModes, words,
                                scratch),
              c.walked);
    EXPECT_EQ(text, c.expected);
  }
}

}  // namespace
}  // namespace kase
