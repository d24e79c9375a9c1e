#pragma once
// The wire format between a guest and the host. Every request and every reply is one
// SOCK_SEQPACKET datagram starting with a 40-byte little-endian record:
//
//   offset size field
//   0      2    op      1 INT, 2 KEYS, 3 SHIFT, 4 CLOCK
//   2      2    arg     INT: interrupt number; KEYS: number of key codes that follow;
//                       CLOCK: sub-operation
//   4      4    value   CLOCK: argument; in a reply the result of KEYS and CLOCK
//   8      28   AX BX CX DX SI DI BP SP DS ES SS CS IP FLAGS, 16 bits each
//   36     2    status  0 in a request; reply: 0 done, 1 unknown op, 2 malformed request
//   38     2    reserved, 0
//
// A KEYS request carries `arg` 16-bit key codes after the record. Replies are exactly 40 bytes
// and echo op and arg.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "machine/registers.h"

namespace machine {

inline constexpr std::size_t kMessageSize = 40;
// The longest request that can be well formed: a KEYS record with 65535 codes.
inline constexpr std::size_t kMaxRequestSize = kMessageSize + 2 * 0xFFFF;

enum class Op : uint16_t { kInt = 1, kKeys = 2, kShift = 3, kClock = 4 };

enum class ClockOp : uint16_t { kRead = 0, kFreeze = 1, kRun = 2, kSet = 3, kAdvance = 4 };

enum class Status : uint16_t { kDone = 0, kUnknownOp = 1, kMalformed = 2 };

struct Message {
  uint16_t op = 0;
  uint16_t arg = 0;
  uint32_t value = 0;
  Registers regs;
  uint16_t status = 0;
  uint16_t reserved = 0;
  friend bool operator==(const Message&, const Message&) = default;
};

std::array<uint8_t, kMessageSize> EncodeMessage(const Message& message);
// Reads the record at the start of `bytes`; missing bytes (a short datagram) read as zero.
Message DecodeMessage(std::span<const uint8_t> bytes);

// A KEYS request: the record followed by its key codes.
std::vector<uint8_t> EncodeKeysRequest(std::span<const uint16_t> keys);

struct Request {
  Message message;                // the record as received
  std::vector<uint16_t> keys;     // KEYS only
  Status status = Status::kDone;  // what the reply must say when it is not kDone
};

// Checks one received datagram: shorter than 40 bytes or an INT number above 255 or a KEYS
// count that does not match the length is malformed; an op other than 1-4 is unknown; a CLOCK
// sub-operation other than 0-4 is malformed too.
Request ParseRequest(std::span<const uint8_t> datagram);

// The reply to `request`: op and arg echoed, the given status, registers and value.
Message MakeReply(const Message& request, Status status, const Registers& regs, uint32_t value);

}  // namespace machine
