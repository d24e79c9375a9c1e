#pragma once
// The machine on a real terminal: while a guest runs, text memory is shown on the terminal of
// standard output (its alternate screen, CP866 as UTF-8, the PC colours, the BIOS cursor and
// its shape), standard input is in raw mode when it is a terminal, and the terminal is given
// back as it was found when the run ends, the process exits, or it crashes.
//
// Drawing is by differences against the last frame shown, at most one frame per
// kFrameInterval: changes in between wait on a timer, and anything pending is drawn at once
// when the machine starts waiting for a key. A window-size change (SIGWINCH) draws the whole
// screen again, cut to the window or at its top left.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <termios.h>

#include "machine/terminal_hooks.h"
#include "machine/terminal_render.h"
#include "machine/unique_fd.h"

namespace machine {

class Machine;
class TerminalSignals;

class TerminalDisplay final : public TerminalHooks {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kFrameInterval{16};  // about 60 frames a second

  // A display for `machine`, set as its terminal hooks, with the process's handlers for
  // SIGWINCH and for crashes installed (see terminal_signals.h). nullptr when `stdout_fd` is
  // not a terminal, or when another display exists. Cursor shapes are set unless TERM names
  // a terminal without them (TakesCursorShape). `now` replaces the clock in tests.
  static std::unique_ptr<TerminalDisplay> Create(Machine& machine, int stdin_fd, int stdout_fd,
                                                 std::function<Clock::time_point()> now = {});
  // Gives the terminal back if a run is still on, unhooks from the machine and puts the
  // previous signal handlers back.
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  void GuestRunStarted() override;
  void GuestRunEnded() override;
  void ScreenMayHaveChanged() override;
  void Bell() override;
  void InputWaitStarts() override;
  int display_event_fd() const override { return events_.get(); }
  void HandleDisplayEvents() override;

 private:
  TerminalDisplay(Machine& machine, int stdin_fd, int stdout_fd,
                  std::function<Clock::time_point()> now);
  bool Setup();
  // Draws now, or arms the timer for when the next frame is due.
  void DrawSoon();
  void Draw();
  void Write(std::string_view bytes) const;
  TerminalSize WindowSize(const Frame& frame) const;

  Machine& machine_;
  int in_fd_;
  int out_fd_;
  std::function<Clock::time_point()> now_;
  FrameRenderer renderer_;
  std::string leave_;  // the sequence that gives the screen back
  std::string out_;

  UniqueFd events_;  // epoll of the SIGWINCH pipe and the frame timer
  UniqueFd winch_read_;
  UniqueFd winch_write_;
  UniqueFd timer_;
  std::unique_ptr<TerminalSignals> signals_;

  bool running_ = false;  // the terminal is taken
  bool have_saved_ = false;
  termios saved_{};
  bool dirty_ = false;  // text memory may differ from the last frame
  bool timer_armed_ = false;
  Clock::time_point last_frame_{};
};

}  // namespace machine
