#include "machine/protocol.h"

#include <gtest/gtest.h>

#include <vector>

namespace machine {
namespace {

TEST(ProtocolTest, EncodesFieldsLittleEndianAtTheirOffsets) {
  Message m;
  m.op = 1;
  m.arg = 0x16;
  m.value = 0x11223344;
  m.regs = Registers{0x0A0B, 0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C,
                     0x0D0E, 0x0F10, 0x1112, 0x1314, 0x1516, 0x1718, 0x0246};
  m.status = 2;
  const auto bytes = EncodeMessage(m);
  const std::vector<uint8_t> expected = {
      0x01, 0x00, 0x16, 0x00, 0x44, 0x33, 0x22, 0x11,              // op arg value
      0x0B, 0x0A, 0x02, 0x01, 0x04, 0x03, 0x06, 0x05,              // AX BX CX DX
      0x08, 0x07, 0x0A, 0x09, 0x0C, 0x0B, 0x0E, 0x0D,              // SI DI BP SP
      0x10, 0x0F, 0x12, 0x11, 0x14, 0x13, 0x16, 0x15, 0x18, 0x17,  // DS ES SS CS IP
      0x46, 0x02, 0x02, 0x00, 0x00, 0x00};                         // FLAGS status reserved
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected);
  EXPECT_EQ(DecodeMessage(bytes), m);
}

TEST(ProtocolTest, KeysRequestCarriesCodesAfterTheRecord) {
  const uint16_t keys[] = {0x1E61, 0x011B};
  const std::vector<uint8_t> bytes = EncodeKeysRequest(keys);
  ASSERT_EQ(bytes.size(), kMessageSize + 4);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[2], 2);
  EXPECT_EQ(bytes[40], 0x61);
  EXPECT_EQ(bytes[41], 0x1E);
  EXPECT_EQ(bytes[42], 0x1B);
  EXPECT_EQ(bytes[43], 0x01);
  const Request request = ParseRequest(bytes);
  EXPECT_EQ(request.status, Status::kDone);
  EXPECT_EQ(request.keys, std::vector<uint16_t>(keys, keys + 2));
}

std::vector<uint8_t> Record(uint16_t op, uint16_t arg, std::size_t extra = 0) {
  Message m;
  m.op = op;
  m.arg = arg;
  auto record = EncodeMessage(m);
  std::vector<uint8_t> bytes(record.begin(), record.end());
  bytes.resize(bytes.size() + extra);
  return bytes;
}

TEST(ProtocolTest, ParseRequestStatuses) {
  struct Case {
    const char* what;
    std::vector<uint8_t> datagram;
    Status status;
  };
  std::vector<uint8_t> short_int = Record(1, 0x10);
  short_int.pop_back();
  const Case cases[] = {
      {"empty", {}, Status::kMalformed},
      {"39 bytes", short_int, Status::kMalformed},
      {"INT 255", Record(1, 255), Status::kDone},
      {"INT 256", Record(1, 256), Status::kMalformed},
      {"op 0", Record(0, 0), Status::kUnknownOp},
      {"op 5", Record(5, 0), Status::kUnknownOp},
      {"KEYS 0 codes", Record(2, 0), Status::kDone},
      {"KEYS 2 codes", Record(2, 2, 4), Status::kDone},
      {"KEYS count above length", Record(2, 3, 4), Status::kMalformed},
      {"KEYS count below length", Record(2, 1, 4), Status::kMalformed},
      {"KEYS odd length", Record(2, 1, 3), Status::kMalformed},
      {"SHIFT", Record(3, 0), Status::kDone},
      {"CLOCK advance", Record(4, 4), Status::kDone},
      {"CLOCK sub-operation 5", Record(4, 5), Status::kMalformed},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseRequest(c.datagram).status, c.status) << c.what;
}

TEST(ProtocolTest, ReplyEchoesOpAndArg) {
  const Message request = DecodeMessage(Record(4, 3));
  Registers regs;
  regs.ax = 0x1234;
  const Message reply = MakeReply(request, Status::kDone, regs, 77);
  EXPECT_EQ(reply.op, 4);
  EXPECT_EQ(reply.arg, 3);
  EXPECT_EQ(reply.value, 77u);
  EXPECT_EQ(reply.regs.ax, 0x1234);
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(reply.reserved, 0);
}

}  // namespace
}  // namespace machine
