#pragma once
// Starting a program on the machine: fork and execve of the host path itself (no PATH search,
// no shell for a file that is not a program), with the DOS error code of a failed start taken
// from the exec failure, and the signal arrangements around a child's run.

#include <signal.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/unique_fd.h"

namespace machine {

// DOS error codes of a failed start.
inline constexpr uint16_t kExecNotFound = 2;
inline constexpr uint16_t kExecAccessDenied = 5;
inline constexpr uint16_t kExecNoMemory = 8;
inline constexpr uint16_t kExecBadFormat = 11;

// The DOS error code for an errno from fork or execve.
uint16_t DosErrorOfExec(int error);

// What the child undoes between fork and exec.
struct ChildSetup {
  std::vector<int> inherit_fds;  // made inheritable (close-on-exec cleared)
  // Dispositions and mask the child gets back; unset means leave as is.
  const std::array<struct sigaction, 4>* terminal_actions = nullptr;  // see TerminalSignalsToChild
  const sigset_t* signal_mask = nullptr;
};

struct StartedProcess {
  pid_t pid = -1;          // valid when dos_error is 0
  uint16_t dos_error = 0;  // 2, 5, 8 or 11 when the program did not start
};

// Starts `path` with argv = path followed by `args` and environment `env` ("NAME=value").
// Returns only after the exec succeeded or failed.
StartedProcess StartProcess(const std::string& path, const std::vector<std::string>& args,
                            const std::vector<std::string>& env, const ChildSetup& setup);

// The process environment with `name` set to `value` (replacing an earlier value).
std::vector<std::string> EnvironmentWith(const std::string& name, const std::string& value);
std::vector<std::string> CurrentEnvironment();

// A pidfd for `pid` (readable once it has exited); invalid when the process is gone.
UniqueFd OpenPidFd(pid_t pid);

// Waits for `pid` to end (retrying interrupted waits); true when it was reaped.
bool WaitForExit(pid_t pid);

// The terminal signals SIGINT, SIGQUIT and SIGTSTP are ignored by this process while the
// object lives; the child gets the previous dispositions back (handed to the child). SIGPIPE is
// ignored too, so console output to a closed pipe fails quietly instead of ending the host in
// the middle of a run.
class TerminalSignalsToChild {
 public:
  TerminalSignalsToChild();
  ~TerminalSignalsToChild();
  TerminalSignalsToChild(const TerminalSignalsToChild&) = delete;
  TerminalSignalsToChild& operator=(const TerminalSignalsToChild&) = delete;

  const std::array<struct sigaction, 4>& previous() const { return previous_; }

 private:
  std::array<struct sigaction, 4> previous_;
};

// SIGTERM and SIGHUP are blocked while the object lives and arrive on signal_fd() instead, so
// a host waiting in poll can end its child and restore things before it goes.
class EndSignalsToFd {
 public:
  EndSignalsToFd();
  ~EndSignalsToFd();
  EndSignalsToFd(const EndSignalsToFd&) = delete;
  EndSignalsToFd& operator=(const EndSignalsToFd&) = delete;

  int signal_fd() const { return fd_.get(); }
  // The mask before blocking: the child runs with it.
  const sigset_t& previous_mask() const { return previous_mask_; }
  // Takes a pending signal off the descriptor: its number, or 0 when none is pending.
  int TakeSignal();

 private:
  sigset_t previous_mask_;
  UniqueFd fd_;
};

}  // namespace machine
