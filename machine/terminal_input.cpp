#include "machine/terminal_input.h"

#include <unistd.h>

#include "machine/machine.h"
#include "machine/terminal_signals.h"

namespace machine {

termios RawMode(termios mode) {
  mode.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  mode.c_cflag |= CS8;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

RawTerminalInput::RawTerminalInput(Machine& machine, int stdin_fd)
    : machine_(machine), in_fd_(stdin_fd) {}

std::unique_ptr<RawTerminalInput> RawTerminalInput::Create(Machine& machine, int stdin_fd) {
  if (stdin_fd < 0 || isatty(stdin_fd) != 1) return nullptr;
  std::unique_ptr<RawTerminalInput> input(new RawTerminalInput(machine, stdin_fd));
  // No window to follow: the window-size signal has nowhere to go.
  input->signals_ = TerminalSignals::Install(-1);
  if (input->signals_ == nullptr) return nullptr;
  machine.set_terminal_hooks(input.get());
  return input;
}

RawTerminalInput::~RawTerminalInput() {
  GuestRunEnded();
  machine_.set_terminal_hooks(nullptr);
}

void RawTerminalInput::GuestRunStarted() {
  if (taken_ || tcgetattr(in_fd_, &saved_) != 0) return;
  taken_ = true;
  signals_->Taken(in_fd_, &saved_, -1, "");
  const termios raw = RawMode(saved_);
  tcsetattr(in_fd_, TCSANOW, &raw);  // keys typed ahead stay for the guest
}

void RawTerminalInput::GuestRunEnded() {
  if (!taken_) return;
  taken_ = false;
  tcsetattr(in_fd_, TCSADRAIN, &saved_);
  signals_->Released();
}

}  // namespace machine
