#pragma once
// The stand-in PC, host side: shared memory, the vector table and native handlers, the BIOS
// and DOS services on their vectors, the console, the keyboard source, the clock, and the
// running of guests that reach it over an inherited socket and the shared memory.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/bios_clock.h"
#include "machine/bios_keyboard.h"
#include "machine/bios_video.h"
#include "machine/console.h"
#include "machine/dos.h"
#include "machine/keyboard_source.h"
#include "machine/memory.h"
#include "machine/mouse.h"
#include "machine/protocol.h"
#include "machine/registers.h"
#include "machine/shared_memory.h"
#include "machine/terminal_hooks.h"
#include "machine/vectors.h"

namespace machine {

struct MachineOptions {
  int stdin_fd = 0;   // the keyboard source's input; -1 for none
  int stdout_fd = 1;  // where console bytes go besides text memory
  TickSource ticks;   // empty: the real time of day
};

// Where the machine's own services sit in the BIOS segment, one per vector.
inline constexpr uint16_t kBiosSegment = 0xF000;
inline constexpr FarPtr kVideoEntry{kBiosSegment, 0xE100};
inline constexpr FarPtr kKeyboardEntry{kBiosSegment, 0xE160};
inline constexpr FarPtr kClockEntry{kBiosSegment, 0xE1A0};
inline constexpr FarPtr kDosEntry{kBiosSegment, 0xE210};
inline constexpr FarPtr kMouseEntry{kBiosSegment, 0xE330};

class Machine {
 public:
  // A machine in mode 03h with a blank screen, the cursor at 0,0, an empty keyboard buffer, the
  // clock at the local time of day and its services on vectors 10h, 16h, 1Ah, 21h and 33h.
  // nullptr when the shared memory cannot be made.
  static std::unique_ptr<Machine> Create(const MachineOptions& options = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Memory& memory() { return memory_; }
  int memory_fd() const { return shared_.fd(); }

  // --- Vectors and handlers.
  FarPtr GetVector(uint8_t n) const { return vectors_.GetVector(n); }
  void SetVector(uint8_t n, FarPtr where) { vectors_.SetVector(n, where); }
  // Handlers are not to be re-registered from inside themselves.
  void RegisterHandler(FarPtr where, Handler handler);
  // Runs interrupt n through its vector (unchanged registers when nothing is behind it).
  void Interrupt(uint8_t n, Registers& regs);
  void CallHandler(FarPtr where, Registers& regs);

  // --- The console: all of the host program's own printing goes through here.
  void WriteConsole(std::string_view bytes) { console_.Write(bytes); }

  // --- The user's hands and the clock (also reachable from guests as KEYS, SHIFT, CLOCK).
  uint32_t QueueKeys(std::span<const uint16_t> keys) { return source_.QueueKeys(keys); }
  void SetShiftFlags(uint8_t flags);
  uint32_t Clock(ClockOp op, uint32_t value = 0) { return clock_.Operate(op, value); }

  // --- One request from a guest, as received; the 40-byte reply. Never fails.
  Message Serve(std::span<const uint8_t> datagram);
  // Requests served so far, well-formed or not: what a guest's work costs the machine. For the
  // host's own measurements; guests never see it.
  uint64_t requests_served() const { return requests_served_; }

  // --- Guests.
  // Starts `host_path` (argv[0] = host_path, then `args`) on this machine and serves its
  // requests until it exits. 0 when it ran (also when a signal ended it), otherwise the DOS
  // error of the failed start: 2, 5, 8 or 11. Guest memory blocks are released afterwards.
  // Not to be called from inside a handler (one guest runs at a time).
  uint16_t RunGuest(const std::string& host_path, const std::vector<std::string>& args);
  // SIGTERM or SIGHUP that reached the host during the last run: the child was ended and the
  // run wound down; the caller should restore its state and end itself with that signal.
  std::optional<int> end_signal() const { return end_signal_; }
  // The pid of the running child, -1 when none.
  pid_t child_pid() const { return child_pid_; }

  void set_terminal_hooks(TerminalHooks* hooks);
  TerminalHooks& terminal_hooks() { return *hooks_; }

  // For the request server: the process whose request is being served (-1: the child or
  // nobody) and a pidfd that ends any keyboard wait when that process exits (-1: none). A
  // hang-up is sent to this process.
  void set_requester(pid_t pid, int pidfd);

  // The services, for tests and for hosts that need more than the interrupts.
  Console& console() { return console_; }
  VideoService& video() { return video_; }
  KeyboardSource& keyboard_source() { return source_; }
  ClockService& clock() { return clock_; }
  DosService& dos() { return dos_; }
  MouseService& mouse() { return mouse_; }

 private:
  Machine(SharedMemory shared, const MachineOptions& options);
  void InstallServices();
  void HangUpGuest();

  SharedMemory shared_;
  Memory memory_;
  InterruptTable vectors_;
  Console console_;
  KeyboardSource source_;
  VideoService video_;
  KeyboardService keyboard_;
  ClockService clock_;
  DosService dos_;
  MouseService mouse_;
  TerminalHooks no_hooks_;
  TerminalHooks* hooks_ = &no_hooks_;
  pid_t child_pid_ = -1;
  pid_t requester_pid_ = -1;
  std::vector<int> run_watch_fds_;  // the child's pidfd and the end-signal descriptor
  std::optional<int> end_signal_;
  uint64_t requests_served_ = 0;
};

}  // namespace machine
