#include "machine/terminal_signals.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace machine {
namespace {

constexpr std::array<int, 5> kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Every other signal whose default action ends the process; the real-time signals, whose
// default is the same, are added at run time. SIGINT, SIGQUIT and SIGPIPE are ignored while a
// guest runs and SIGTERM and SIGHUP then go to a signalfd, but outside a run they end the
// process like the rest.
constexpr std::array<int, 17> kEndSignals = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGTRAP,   SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
    SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// Read by the signal handlers, so it cannot belong to an object; one TerminalSignals at a time
// writes it, and only outside the handlers.
struct ProcessState {
  volatile sig_atomic_t installed = 0;
  volatile sig_atomic_t taken = 0;
  int winch_fd = -1;
  int in_fd = -1;
  int out_fd = -1;
  const char* leave = nullptr;
  std::size_t leave_size = 0;
  bool has_termios = false;
  termios saved{};
  struct sigaction previous_winch {};
  std::array<struct sigaction, kCrashSignals.size()> previous_crash{};
  // Indexed by signal number: the end signals this object took over from their default.
  std::array<bool, NSIG> end_taken{};
};
ProcessState state;
bool exit_handler_registered = false;

// Async-signal-safe: tcsetattr and write only.
void GiveBack() {
  if (!state.taken) return;
  state.taken = 0;
  if (state.has_termios) tcsetattr(state.in_fd, TCSANOW, &state.saved);
  ssize_t ignored = write(state.out_fd, state.leave, state.leave_size);
  (void)ignored;
}

void OnWinch(int) {
  const int saved_errno = errno;
  ssize_t ignored = write(state.winch_fd, "w", 1);
  (void)ignored;
  errno = saved_errno;
}

void OnCrash(int signal_number, siginfo_t* info, void*) {
  GiveBack();
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
    if (kCrashSignals[i] != signal_number) continue;
    struct sigaction previous = state.previous_crash[i];
    // An ignored fault would come back for ever.
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
      previous.sa_handler = SIG_DFL;
    sigaction(signal_number, &previous, nullptr);
  }
  // A fault returns and happens again, now met by the previous action with its own details; a
  // signal that was sent (kill, raise, abort) is sent again.
  if (info == nullptr || info->si_code <= 0) raise(signal_number);
}

// The signal was at its default when taken, so it ends the process once given back to it; it
// stays blocked while this handler runs and acts as soon as the handler returns.
void OnEnd(int signal_number) {
  GiveBack();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
}

template <typename Visit>
void ForEachEndSignal(Visit visit) {
  for (int signal_number : kEndSignals)
    visit(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
    visit(signal_number);
}

void AtExit() {
  GiveBack();
}

}  // namespace

std::unique_ptr<TerminalSignals> TerminalSignals::Install(int winch_fd) {
  if (state.installed) return nullptr;
  state.installed = 1;
  state.winch_fd = winch_fd;

  struct sigaction winch {};
  winch.sa_handler = OnWinch;
  winch.sa_flags = SA_RESTART;
  sigemptyset(&winch.sa_mask);
  sigaction(SIGWINCH, &winch, &state.previous_winch);

  struct sigaction crash {};
  crash.sa_sigaction = OnCrash;
  crash.sa_flags = SA_SIGINFO;
  sigemptyset(&crash.sa_mask);
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i)
    sigaction(kCrashSignals[i], &crash, &state.previous_crash[i]);

  // Only signals still at their default: an ignored or handled one does not end the process.
  struct sigaction end {};
  end.sa_handler = OnEnd;
  sigemptyset(&end.sa_mask);
  ForEachEndSignal([&end](int signal_number) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0) return;
    if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) return;
    state.end_taken[static_cast<std::size_t>(signal_number)] =
        sigaction(signal_number, &end, nullptr) == 0;
  });

  if (!exit_handler_registered) exit_handler_registered = std::atexit(AtExit) == 0;
  return std::unique_ptr<TerminalSignals>(new TerminalSignals());
}

TerminalSignals::~TerminalSignals() {
  GiveBack();
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i)
    sigaction(kCrashSignals[i], &state.previous_crash[i], nullptr);
  sigaction(SIGWINCH, &state.previous_winch, nullptr);
  ForEachEndSignal([](int signal_number) {
    bool& taken = state.end_taken[static_cast<std::size_t>(signal_number)];
    if (!taken) return;
    taken = false;
    // Put back only what is still ours: a run may have set its own action meanwhile.
    struct sigaction current {};
    sigaction(signal_number, nullptr, &current);
    if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != OnEnd) return;
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
  });
  state.winch_fd = -1;
  state.installed = 0;
}

void TerminalSignals::Taken(int in_fd, const termios* saved, int out_fd, std::string_view leave) {
  state.in_fd = in_fd;
  state.out_fd = out_fd;
  state.leave = leave.data();
  state.leave_size = leave.size();
  state.has_termios = saved != nullptr;
  if (saved != nullptr) state.saved = *saved;
  std::atomic_signal_fence(
      std::memory_order_seq_cst);  // the fields are in place before a handler may look
  state.taken = 1;
}

void TerminalSignals::Released() {
  state.taken = 0;
}

}  // namespace machine
