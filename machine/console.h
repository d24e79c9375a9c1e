#pragma once
// The console: every byte written to standard output by the host program or by a guest through
// interrupt 21h comes here. It is drawn by the teletype into text memory at the cursor and also
// written unchanged to the host's standard output, except while a guest runs and that output is
// a terminal (then a display shows text memory instead).

#include <cstdint>
#include <string_view>

#include "machine/memory.h"
#include "machine/terminal_hooks.h"

namespace machine {

// Draws one byte at the page-0 cursor of text memory, PC teletype style: CR to column 0, LF one
// row down with scrolling, BS one column left, BEL draws nothing, any other byte is stored in
// the cell (its attribute kept) and the cursor advances, wrapping to the next row. The screen
// size and the cursor come from the BIOS data area. Returns true for BEL, so the caller beeps.
bool TeletypeByte(Memory& memory, uint8_t byte);

class Console {
 public:
  // `stdout_fd` is the host's standard output; whether it is a terminal is decided once here.
  Console(Memory& memory, int stdout_fd);

  void Write(std::string_view bytes);
  // Draws one byte without sending it to standard output (interrupt 10h's teletype).
  void Draw(uint8_t byte);

  void set_guest_running(bool running) { guest_running_ = running; }
  void set_hooks(TerminalHooks* hooks) { hooks_ = hooks; }
  // For tests and for hosts whose output is redirected after start.
  void set_stdout_is_terminal(bool is_terminal) { stdout_is_terminal_ = is_terminal; }
  bool PassesToStdout() const { return !(guest_running_ && stdout_is_terminal_); }

 private:
  Memory& memory_;
  int stdout_fd_;
  bool stdout_is_terminal_;
  bool guest_running_ = false;
  TerminalHooks* hooks_ = nullptr;
};

}  // namespace machine
