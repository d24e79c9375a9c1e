#include "machine/machine.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include "machine/bios_data.h"
#include "machine/guest_process.h"
#include "machine/host_server.h"

namespace machine {
namespace {

constexpr uint8_t kIret = 0xCF;
// How long a child told to end may take before it is killed.
constexpr int kEndGraceMs = 2000;

}  // namespace

std::unique_ptr<Machine> Machine::Create(const MachineOptions& options) {
  std::optional<SharedMemory> shared = SharedMemory::Create();
  if (!shared) return nullptr;
  return std::unique_ptr<Machine>(new Machine(std::move(*shared), options));
}

Machine::Machine(SharedMemory shared, const MachineOptions& options)
    : shared_(std::move(shared)),
      memory_(shared_.bytes()),
      vectors_(memory_),
      console_(memory_, options.stdout_fd),
      source_(options.stdin_fd),
      video_(memory_, console_),
      keyboard_(memory_, source_, [this] { HangUpGuest(); }),
      clock_(memory_, options.ticks ? options.ticks : RealTickSource()),
      dos_(memory_, vectors_, console_) {
  KeyboardBuffer(memory_).Flush();
  video_.SetMode(0x03, /*keep_screen=*/false);
  InstallServices();
}

Machine::~Machine() = default;

void Machine::InstallServices() {
  struct Service {
    uint8_t vector;
    FarPtr entry;
    Handler handler;
  };
  const Service services[] = {
      {0x10, kVideoEntry, [this](Registers& r) { video_.Handle(r); }},
      {0x16, kKeyboardEntry, [this](Registers& r) { keyboard_.Handle(r); }},
      {0x1A, kClockEntry, [this](Registers& r) { clock_.Handle(r); }},
      {0x21, kDosEntry, [this](Registers& r) { dos_.Handle(r); }},
      {0x33, kMouseEntry, [this](Registers& r) { mouse_.Handle(r); }},
  };
  for (const Service& s : services) {
    // An IRET at the entry, so the address holds what a program would expect to find there.
    memory_.Write8(s.entry.segment, s.entry.offset, kIret);
    vectors_.RegisterHandler(s.entry, s.handler);
    vectors_.SetVector(s.vector, s.entry);
  }
}

void Machine::RegisterHandler(FarPtr where, Handler handler) {
  vectors_.RegisterHandler(where, std::move(handler));
}

void Machine::Interrupt(uint8_t n, Registers& regs) {
  clock_.Sync();  // the tick count in the BIOS data area is current for every handler
  vectors_.Interrupt(n, regs);
}

void Machine::CallHandler(FarPtr where, Registers& regs) {
  clock_.Sync();
  vectors_.CallHandler(where, regs);
}

void Machine::SetShiftFlags(uint8_t flags) {
  memory_.Write8(bda::kSegment, bda::kShiftFlags, flags);
}

void Machine::set_terminal_hooks(TerminalHooks* hooks) {
  hooks_ = hooks != nullptr ? hooks : &no_hooks_;
  console_.set_hooks(hooks);
  source_.set_hooks(hooks);
}

void Machine::HangUpGuest() {
  const pid_t guest = requester_pid_ > 0 ? requester_pid_ : child_pid_;
  if (guest > 0) kill(guest, SIGHUP);
}

void Machine::set_requester(pid_t pid, int pidfd) {
  requester_pid_ = pid;
  std::vector<int> fds = run_watch_fds_;
  if (pidfd >= 0) fds.push_back(pidfd);
  source_.set_watch_fds(std::move(fds));
}

Message Machine::Serve(std::span<const uint8_t> datagram) {
  ++requests_served_;
  const Request request = ParseRequest(datagram);
  const Message& m = request.message;
  if (request.status != Status::kDone) return MakeReply(m, request.status, m.regs, 0);
  Registers regs = m.regs;
  uint32_t value = 0;
  switch (static_cast<Op>(m.op)) {
    case Op::kInt:
      Interrupt(static_cast<uint8_t>(m.arg), regs);
      break;
    case Op::kKeys:
      value = QueueKeys(request.keys);
      break;
    case Op::kShift:
      SetShiftFlags(static_cast<uint8_t>(m.value & 0xFF));
      break;
    case Op::kClock:
      value = Clock(static_cast<ClockOp>(m.arg), m.value);
      break;
  }
  hooks_->ScreenMayHaveChanged();
  return MakeReply(m, Status::kDone, regs, value);
}

uint16_t Machine::RunGuest(const std::string& host_path, const std::vector<std::string>& args) {
  end_signal_.reset();
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return kExecNoMemory;
  UniqueFd host_end = AboveStandardStreams(UniqueFd(pair[0]));
  UniqueFd guest_end = AboveStandardStreams(UniqueFd(pair[1]));
  const int pass_credentials = 1;  // each request then carries its sender's pid
  setsockopt(host_end.get(), SOL_SOCKET, SO_PASSCRED, &pass_credentials, sizeof pass_credentials);
  const std::vector<std::string> env = EnvironmentWith(
      "KASE_MACHINE", std::to_string(guest_end.get()) + "," + std::to_string(memory_fd()));

  TerminalSignalsToChild terminal_signals;
  EndSignalsToFd end_signals;
  ChildSetup setup;
  setup.inherit_fds = {guest_end.get(), memory_fd()};
  setup.terminal_actions = &terminal_signals.previous();
  setup.signal_mask = &end_signals.previous_mask();
  const StartedProcess started = StartProcess(host_path, args, env, setup);
  guest_end.Reset();
  if (started.dos_error != 0) return started.dos_error;

  child_pid_ = started.pid;
  UniqueFd pidfd = OpenPidFd(started.pid);
  run_watch_fds_ = {pidfd.get(), end_signals.signal_fd()};
  set_requester(-1, -1);
  console_.set_guest_running(true);
  hooks_->GuestRunStarted();

  if (int signal = ServeUntilChildExits(*this, host_end.get(), pidfd.get(), end_signals)) {
    end_signal_ = signal;
    kill(started.pid, signal);
    pollfd exited{pidfd.get(), POLLIN, 0};
    if (poll(&exited, 1, kEndGraceMs) <= 0) kill(started.pid, SIGKILL);
  }
  WaitForExit(started.pid);
  child_pid_ = -1;
  // An end signal that came as the child exited is still the caller's to act on.
  if (!end_signal_)
    if (int signal = end_signals.TakeSignal(); signal != 0) end_signal_ = signal;

  hooks_->GuestRunEnded();
  console_.set_guest_running(false);
  run_watch_fds_.clear();
  set_requester(-1, -1);
  dos_.guest_memory().FreeAll();
  return 0;
}

}  // namespace machine
