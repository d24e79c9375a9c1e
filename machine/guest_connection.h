#pragma once
// A guest's end of the machine: the connection inherited through KASE_MACHINE. A guest maps the
// shared memory and sends one 40-byte request at a time over the socket, waiting for its reply.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/memory.h"
#include "machine/protocol.h"  // ClockOp
#include "machine/registers.h"

namespace machine {

class GuestConnection {
 public:
  // Connects to the machine named by KASE_MACHINE; nullopt when the variable is absent or does
  // not name a working connection (wrong descriptors, memory of the wrong size, ...).
  static std::optional<GuestConnection> FromEnvironment();

  GuestConnection(GuestConnection&&) noexcept;
  GuestConnection& operator=(GuestConnection&&) noexcept;
  ~GuestConnection();

  // Runs interrupt `number` as if this guest had executed INT with `regs`; nullopt when the
  // host is gone or replied with an error status.
  std::optional<Registers> Interrupt(uint8_t number, const Registers& regs);
  // The user's hands: queues key codes for the keyboard source. Returns the number queued.
  std::optional<uint32_t> QueueKeys(std::span<const uint16_t> keys);
  // Sets the BIOS keyboard flags byte (0040:0017).
  bool SetShiftFlags(uint8_t flags);
  // Controls the time-of-day count; returns the count after the operation.
  std::optional<uint32_t> Clock(ClockOp op, uint32_t value = 0);

  // Writes to standard output the way a guest does, through interrupt 21h AH=40h handle 1, from
  // a block of guest memory it borrows with AH=48h and gives back with AH=49h. False when the
  // machine refused (no memory, host gone).
  bool WriteStdout(std::string_view bytes);

  Memory& memory() { return memory_; }

 private:
  GuestConnection(int socket_fd, int memory_fd, uint8_t* mapping);
  int socket_fd_ = -1;
  int memory_fd_ = -1;
  uint8_t* mapping_ = nullptr;
  Memory memory_{std::span<uint8_t>()};
};

// Starts `program` (a host path, run as it is: no PATH search) as this guest's child with
// argv[0] = program followed by `args`, keeping the connection's descriptors inheritable, and
// waits for it to exit. Returns 0 when it ran (a child ended by a signal has run), otherwise the
// DOS error code of the failed start (2, 5, 8 or 11).
uint16_t RunChildAndWait(const std::string& program, const std::vector<std::string>& args);

}  // namespace machine
