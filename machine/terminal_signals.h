#pragma once
// The process-wide side of taking a terminal: signal handlers, and what they need to give the
// terminal back, can only live in process-wide state. One TerminalSignals object at a time
// owns it (Install() fails while another lives).
//
// - SIGWINCH writes a byte to a descriptor, so a wait that polls its other end wakes up.
// - SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT give a taken terminal back (its saved termios,
//   the leaving sequence) and then act as they did before (the default: the core dump or the
//   report of a sanitizer's handler).
// - Every other signal whose default action ends the process (SIGHUP, SIGINT, SIGQUIT, SIGTRAP,
//   SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
//   SIGPROF, SIGIO, SIGPWR, SIGSYS and the real-time signals) gives a taken terminal back and
//   then ends the process by that signal, as the default would have. Signals that are ignored
//   or handled when Install() runs are left as they are.
// - A process that calls exit() while the terminal is taken gives it back too.

#include <termios.h>

#include <memory>
#include <string_view>

namespace machine {

class TerminalSignals {
 public:
  // Installs the handlers; `winch_fd` is the write end of a non-blocking pipe. nullptr when
  // another TerminalSignals lives.
  static std::unique_ptr<TerminalSignals> Install(int winch_fd);
  // Puts the previous handlers back; a taken terminal is given back first.
  ~TerminalSignals();
  TerminalSignals(const TerminalSignals&) = delete;
  TerminalSignals& operator=(const TerminalSignals&) = delete;

  // The terminal is taken: on a crash, write `leave` to `out_fd` (it must stay valid until
  // Released()) and, when `saved` is given, set it back on `in_fd`.
  void Taken(int in_fd, const termios* saved, int out_fd, std::string_view leave);
  // Given back in the ordinary way: nothing left to do on a crash.
  void Released();

 private:
  TerminalSignals() = default;
};

}  // namespace machine
