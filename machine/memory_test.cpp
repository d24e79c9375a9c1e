#include "machine/memory.h"

#include <gtest/gtest.h>

#include <vector>

namespace machine {
namespace {

class MemoryTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(kMemorySize);
  Memory memory_{bytes_};
};

TEST_F(MemoryTest, LinearAddressIsSegmentTimesSixteenPlusOffset) {
  memory_.Write8(0x1234, 0x0005, 0xAB);
  EXPECT_EQ(bytes_[0x12345], 0xAB);
  // Another segment:offset naming the same linear address sees the same byte.
  EXPECT_EQ(memory_.Read8(0x1000, 0x2345), 0xAB);
}

TEST_F(MemoryTest, WordAtSegmentEndWrapsToItsStart) {
  memory_.Write16(0x2000, 0xFFFF, 0xBEEF);
  EXPECT_EQ(bytes_[0x2FFFF], 0xEF);
  EXPECT_EQ(bytes_[0x20000], 0xBE);
  EXPECT_EQ(bytes_[0x30000], 0x00);  // not the next segment's byte
  EXPECT_EQ(memory_.Read16(0x2000, 0xFFFF), 0xBEEF);
}

TEST_F(MemoryTest, DwordWrapsInsideSegment) {
  memory_.Write32(0x3000, 0xFFFE, 0x11223344);
  EXPECT_EQ(memory_.Read16(0x3000, 0xFFFE), 0x3344);
  EXPECT_EQ(memory_.Read16(0x3000, 0x0000), 0x1122);
  EXPECT_EQ(memory_.Read32(0x3000, 0xFFFE), 0x11223344u);
}

TEST_F(MemoryTest, HighestAddressStaysInsideTheMemory) {
  memory_.Write16(0xFFFF, 0xFFFF, 0x5AA5);  // linear 10FFEFh and, wrapped, FFFF0h
  EXPECT_EQ(bytes_[0x10FFEF], 0xA5);
  EXPECT_EQ(bytes_[0xFFFF0], 0x5A);
}

TEST_F(MemoryTest, ByteRunsWrapInsideSegment) {
  const uint8_t in[] = {1, 2, 3, 4};
  memory_.WriteBytes(0x4000, 0xFFFE, in);
  EXPECT_EQ(bytes_[0x4FFFE], 1);
  EXPECT_EQ(bytes_[0x4FFFF], 2);
  EXPECT_EQ(bytes_[0x40000], 3);
  EXPECT_EQ(bytes_[0x40001], 4);
  uint8_t out[4] = {};
  memory_.ReadBytes(0x4000, 0xFFFE, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(in, in + 4));
}

}  // namespace
}  // namespace machine
