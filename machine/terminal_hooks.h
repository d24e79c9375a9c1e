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
  // The keyboard source is about to block until a key comes: what is not shown yet should be.
  virtual void InputWaitStarts() {}
  // A descriptor the machine's waits (for a key, for a guest's request) also watch, -1 for
  // none. When it is readable they call HandleDisplayEvents() and go on waiting, so a display
  // can redraw on its own timer or after a window-size change while the machine waits.
  virtual int display_event_fd() const { return -1; }
  virtual void HandleDisplayEvents() {}
};

}  // namespace machine
