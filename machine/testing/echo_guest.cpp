// A small guest for the end-to-end tests. It connects through KASE_MACHINE and runs one step
// per argument, reporting through interrupt 21h (so the reports reach the host's console):
//
//   print:TEXT        write TEXT with AH=40h from a block it allocates with AH=48h
//   say:N             writes N (decimal) numbered lines with GuestConnection::WriteStdout
//   keys:K1,K2,...    queue hexadecimal key codes with KEYS
//   read              interrupt 16h AH=10h; reports "key=XXXX"
//   check             interrupt 16h AH=11h; reports "check=XXXX" or "check=none"
//   clock:OP:VALUE    CLOCK sub-operation OP with VALUE (hex); reports "clock=XXXXXXXX"
//   shift:HEX         SHIFT
//   poke:SEG:OFF:B    writes byte B (hex) at SEG:OFF (hex) into the shared memory
//   vector:NN         reports vector NN (hex) read from the vector table: "vector=SSSS:OOOO"
//   garbage           sends malformed and unknown requests; reports "garbage=S,S,S,S,S"
//   die-in-request    sends an INT 16h read and is killed before the reply
//   kill-self         is killed by SIGKILL
//   alloc:HEX         allocates HEX paragraphs with AH=48h and keeps them
//   catch-hup         counts SIGHUP instead of dying of it
//   hup?              reports "hup=N", the number of SIGHUPs counted
//   sigint-parent     sends SIGINT to its parent (the host ignores it while a guest runs)
//   end-host[:N]      sends SIGTERM (or signal N) to its parent, then waits to be ended
//   child:ARGS        runs this program again with ARGS split at '+'; reports "child=N"
//   run:PATH          runs PATH as a child; reports "run=N" (N the DOS error, 0 when it ran)
//   hold-connection   starts a grandchild that keeps the connection open until the host
//                     closes it
//
// Exit code 3 when there is no machine, 4 when a request fails.

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/guest_connection.h"
#include "machine/protocol.h"

namespace {

volatile sig_atomic_t hangups = 0;

void CountHangUp(int) {
  hangups = hangups + 1;
}

using machine::GuestConnection;
using machine::Registers;

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == separator) {
      parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  parts.push_back(part);
  return parts;
}

unsigned long Hex(const std::string& text) {
  return std::strtoul(text.c_str(), nullptr, 16);
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "echo_guest: %s failed\n", what);
  std::exit(4);
}

Registers Int(GuestConnection& machine, uint8_t number, Registers regs) {
  std::optional<Registers> out = machine.Interrupt(number, regs);
  if (!out) Fail("interrupt");
  return *out;
}

void Print(GuestConnection& machine, const std::string& text) {
  Registers regs;
  regs.ax = 0x4800;
  regs.bx = static_cast<uint16_t>((text.size() + 15) / 16);
  regs = Int(machine, 0x21, regs);
  if (regs.carry_flag()) Fail("allocate");
  const uint16_t segment = regs.ax;
  machine.memory().WriteBytes(
      segment, 0, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  regs = Registers{};
  regs.ax = 0x4000;
  regs.bx = 1;
  regs.cx = static_cast<uint16_t>(text.size());
  regs.ds = segment;
  regs = Int(machine, 0x21, regs);
  if (regs.carry_flag() || regs.ax != text.size()) Fail("write");
  regs = Registers{};
  regs.ax = 0x4900;
  regs.es = segment;
  regs = Int(machine, 0x21, regs);
  if (regs.carry_flag()) Fail("free");
}

std::string Format(const char* format, unsigned long value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

int SocketFd() {
  const char* value = std::getenv("KASE_MACHINE");
  return value == nullptr ? -1 : std::atoi(value);
}

uint16_t SendRaw(const std::vector<uint8_t>& datagram) {
  int fd = SocketFd();
  if (send(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL) < 0) Fail("send");
  uint8_t reply[64];
  ssize_t n = recv(fd, reply, sizeof reply, 0);
  if (n != static_cast<ssize_t>(machine::kMessageSize)) Fail("reply size");
  return machine::DecodeMessage(std::span(reply, static_cast<std::size_t>(n))).status;
}

void Garbage(GuestConnection& machine) {
  machine::Message int_300;
  int_300.op = 1;
  int_300.arg = 300;
  auto int_record = machine::EncodeMessage(int_300);
  machine::Message unknown;
  unknown.op = 9;
  auto unknown_record = machine::EncodeMessage(unknown);
  const uint16_t keys[] = {0x1E61, 0x3062};
  std::vector<uint8_t> keys_request = machine::EncodeKeysRequest(keys);
  keys_request.pop_back();  // one byte short of its count

  std::string report = "garbage=";
  report += std::to_string(SendRaw({1, 2, 3}));
  report += "," + std::to_string(SendRaw({int_record.begin(), int_record.end()}));
  report += "," + std::to_string(SendRaw({unknown_record.begin(), unknown_record.end()}));
  report += "," + std::to_string(SendRaw(keys_request));
  std::vector<uint8_t> oversized = machine::EncodeKeysRequest(std::vector<uint16_t>(0xFFFF));
  oversized.resize(oversized.size() + 64);  // longer than any well-formed request
  report += "," + std::to_string(SendRaw(oversized));
  Print(machine, report + "\n");
}

void DieInRequest() {
  machine::Message read;
  read.op = 1;
  read.arg = 0x16;
  read.regs.ax = 0x1000;
  auto record = machine::EncodeMessage(read);
  send(SocketFd(), record.data(), record.size(), MSG_NOSIGNAL);
  raise(SIGKILL);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<GuestConnection> connection = GuestConnection::FromEnvironment();
  if (!connection) return 3;
  GuestConnection& machine = *connection;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("child:", 0) == 0) {
      uint16_t error = machine::RunChildAndWait("/proc/self/exe", Split(arg.substr(6), '+'));
      Print(machine, Format("child=%lu\n", error));
      continue;
    }
    const std::vector<std::string> step = Split(arg, ':');
    const std::string& name = step[0];
    if (name == "print" && step.size() == 2) {
      Print(machine, step[1]);
    } else if (name == "say" && step.size() == 2) {
      std::string text;
      for (int line = 0; line < std::atoi(step[1].c_str()); ++line)
        text += "line " + std::to_string(line) + "\r\n";
      if (!machine.WriteStdout(text)) Fail("say");
    } else if (name == "keys" && step.size() == 2) {
      std::vector<uint16_t> keys;
      for (const std::string& k : Split(step[1], ','))
        keys.push_back(static_cast<uint16_t>(Hex(k)));
      if (machine.QueueKeys(keys) != keys.size()) Fail("keys");
    } else if (name == "read") {
      Registers regs;
      regs.ax = 0x1000;
      Print(machine, Format("key=%04lX\n", Int(machine, 0x16, regs).ax));
    } else if (name == "check") {
      Registers regs;
      regs.ax = 0x1100;
      regs = Int(machine, 0x16, regs);
      Print(machine, regs.zero_flag() ? "check=none\n" : Format("check=%04lX\n", regs.ax));
    } else if (name == "clock" && step.size() == 3) {
      std::optional<uint32_t> count = machine.Clock(static_cast<machine::ClockOp>(Hex(step[1])),
                                                    static_cast<uint32_t>(Hex(step[2])));
      if (!count) Fail("clock");
      Print(machine, Format("clock=%08lX\n", *count));
    } else if (name == "shift" && step.size() == 2) {
      if (!machine.SetShiftFlags(static_cast<uint8_t>(Hex(step[1])))) Fail("shift");
    } else if (name == "poke" && step.size() == 4) {
      machine.memory().Write8(static_cast<uint16_t>(Hex(step[1])),
                              static_cast<uint16_t>(Hex(step[2])),
                              static_cast<uint8_t>(Hex(step[3])));
    } else if (name == "vector" && step.size() == 2) {
      const uint16_t at = static_cast<uint16_t>(Hex(step[1]) * 4);
      const unsigned long vector =
          static_cast<unsigned long>(machine.memory().Read16(0, static_cast<uint16_t>(at + 2)))
              << 16 |
          machine.memory().Read16(0, at);
      Print(machine, Format("vector=%08lX\n", vector));
    } else if (name == "garbage") {
      Garbage(machine);
    } else if (name == "die-in-request") {
      DieInRequest();
    } else if (name == "kill-self") {
      raise(SIGKILL);
    } else if (name == "alloc" && step.size() == 2) {
      Registers regs;
      regs.ax = 0x4800;
      regs.bx = static_cast<uint16_t>(Hex(step[1]));
      if (Int(machine, 0x21, regs).carry_flag()) Fail("alloc");
    } else if (name == "catch-hup") {
      signal(SIGHUP, CountHangUp);
    } else if (name == "hup?") {
      Print(machine, Format("hup=%lu\n", static_cast<unsigned long>(hangups)));
    } else if (name == "sigint-parent") {
      kill(getppid(), SIGINT);
    } else if (name == "end-host") {
      kill(getppid(), step.size() == 2 ? std::atoi(step[1].c_str()) : SIGTERM);
      for (;;)
        pause();
    } else if (name == "run" && step.size() == 2) {
      Print(machine, Format("run=%lu\n", machine::RunChildAndWait(step[1], {})));
    } else if (name == "hold-connection") {
      // The grandchild keeps the connection until the host closes its end.
      // It only polls for the hang-up, so the replies stay its parent's.
      if (fork() == 0) {
        pollfd p{SocketFd(), 0, 0};
        while (poll(&p, 1, -1) >= 0 && (p.revents & POLLHUP) == 0) {
        }
        _exit(0);
      }
    } else {
      std::fprintf(stderr, "echo_guest: unknown step %s\n", argv[i]);
      return 2;
    }
  }
  return 0;
}
