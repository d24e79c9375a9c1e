#pragma once
// Standard input in raw mode while a guest runs, for a host whose standard output is no terminal
// (a terminal display takes the input itself). Keys then reach the keyboard source one by one,
// unechoed and without the terminal's own signals; the mode is given back when the run ends,
// the process exits or it crashes.

#include <termios.h>

#include <memory>

#include "machine/terminal_hooks.h"

namespace machine {

class Machine;
class TerminalSignals;

// The raw form of a terminal mode: input byte by byte, no echo, no signals from keys; output
// processing stays as it was.
termios RawMode(termios mode);

class RawTerminalInput final : public TerminalHooks {
 public:
  // Set as `machine`'s terminal hooks; nullptr when `stdin_fd` is not a terminal or the
  // process's terminal handlers are taken by a display.
  static std::unique_ptr<RawTerminalInput> Create(Machine& machine, int stdin_fd);
  ~RawTerminalInput() override;
  RawTerminalInput(const RawTerminalInput&) = delete;
  RawTerminalInput& operator=(const RawTerminalInput&) = delete;

  void GuestRunStarted() override;
  void GuestRunEnded() override;

 private:
  RawTerminalInput(Machine& machine, int stdin_fd);

  Machine& machine_;
  int in_fd_;
  std::unique_ptr<TerminalSignals> signals_;
  bool taken_ = false;
  termios saved_{};
};

}  // namespace machine
