#pragma once
// Where a terminal display plugs into the machine. The machine calls these at the moments a
// display of text memory needs; the default does nothing, so the machine works headless.

namespace machine {

class TerminalHooks {
 public:
  virtual ~TerminalHooks() = default;
  // A guest has started (called after its program was found and started): take the terminal,
  // e.g. raw mode on standard input and the alternate screen on standard output.
  virtual void GuestRunStarted() {}
  // The guest has exited (or was ended): give the terminal back as it was found.
  virtual void GuestRunEnded() {}
  // Text memory, the cursor or the BIOS data area may have changed: after every served request,
  // after every console write, and before a keyboard read blocks waiting for input.
  virtual void ScreenMayHaveChanged() {}
  // The console met a BEL byte (it draws nothing).
  virtual void Bell() {}
};

}  // namespace machine
