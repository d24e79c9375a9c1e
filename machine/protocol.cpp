#include "machine/protocol.h"

#include <array>

namespace machine {
namespace {

// The register fields in wire order.
constexpr std::array<uint16_t Registers::*, 14> kWireRegisters = {
    &Registers::ax, &Registers::bx, &Registers::cx, &Registers::dx,   &Registers::si,
    &Registers::di, &Registers::bp, &Registers::sp, &Registers::ds,   &Registers::es,
    &Registers::ss, &Registers::cs, &Registers::ip, &Registers::flags};

void Put16(std::span<uint8_t> out, std::size_t at, uint16_t v) {
  out[at] = v & 0xFF;
  out[at + 1] = v >> 8;
}

uint16_t Get16(std::span<const uint8_t> in, std::size_t at) {
  uint16_t lo = at < in.size() ? in[at] : 0;
  uint16_t hi = at + 1 < in.size() ? in[at + 1] : 0;
  return static_cast<uint16_t>(lo | hi << 8);
}

}  // namespace

std::array<uint8_t, kMessageSize> EncodeMessage(const Message& m) {
  std::array<uint8_t, kMessageSize> out{};
  Put16(out, 0, m.op);
  Put16(out, 2, m.arg);
  Put16(out, 4, m.value & 0xFFFF);
  Put16(out, 6, m.value >> 16);
  for (std::size_t i = 0; i < kWireRegisters.size(); ++i)
    Put16(out, 8 + 2 * i, m.regs.*kWireRegisters[i]);
  Put16(out, 36, m.status);
  Put16(out, 38, m.reserved);
  return out;
}

Message DecodeMessage(std::span<const uint8_t> in) {
  Message m;
  m.op = Get16(in, 0);
  m.arg = Get16(in, 2);
  m.value = Get16(in, 4) | uint32_t{Get16(in, 6)} << 16;
  for (std::size_t i = 0; i < kWireRegisters.size(); ++i)
    m.regs.*kWireRegisters[i] = Get16(in, 8 + 2 * i);
  m.status = Get16(in, 36);
  m.reserved = Get16(in, 38);
  return m;
}

std::vector<uint8_t> EncodeKeysRequest(std::span<const uint16_t> keys) {
  Message m;
  m.op = static_cast<uint16_t>(Op::kKeys);
  m.arg = static_cast<uint16_t>(keys.size());
  auto record = EncodeMessage(m);
  std::vector<uint8_t> out(record.begin(), record.end());
  for (uint16_t key : keys) {
    out.push_back(key & 0xFF);
    out.push_back(key >> 8);
  }
  return out;
}

Request ParseRequest(std::span<const uint8_t> datagram) {
  Request request;
  request.message = DecodeMessage(datagram);
  if (datagram.size() < kMessageSize) {
    request.status = Status::kMalformed;
    return request;
  }
  const Message& m = request.message;
  switch (static_cast<Op>(m.op)) {
    case Op::kInt:
      if (m.arg > 0xFF) request.status = Status::kMalformed;
      break;
    case Op::kKeys: {
      if (datagram.size() != kMessageSize + 2 * std::size_t{m.arg}) {
        request.status = Status::kMalformed;
        break;
      }
      request.keys.reserve(m.arg);
      for (std::size_t i = 0; i < m.arg; ++i)
        request.keys.push_back(Get16(datagram, kMessageSize + 2 * i));
      break;
    }
    case Op::kShift:
      break;
    case Op::kClock:
      if (m.arg > static_cast<uint16_t>(ClockOp::kAdvance)) request.status = Status::kMalformed;
      break;
    default:
      request.status = Status::kUnknownOp;
  }
  return request;
}

Message MakeReply(const Message& request, Status status, const Registers& regs, uint32_t value) {
  Message reply;
  reply.op = request.op;
  reply.arg = request.arg;
  reply.value = value;
  reply.regs = regs;
  reply.status = static_cast<uint16_t>(status);
  return reply;
}

}  // namespace machine
