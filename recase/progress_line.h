#pragma once
// A progress line on a terminal: one line rewritten in place ("\r"), shown only once a run has
// lasted a moment (small runs print nothing), a few times a second at most, and cleared before
// anything else is printed and at the end. Only spaces and "\r" are written, so any terminal
// (TERM=dumb too) shows it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace recase {

struct ProgressTiming {
  std::chrono::milliseconds delay{500};     // from the start to the first line
  std::chrono::milliseconds interval{250};  // between two drawings
};

class ProgressLine {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Takes the bytes to write, and how many columns the line holds once they are written.
  using Output = std::function<void(std::string_view bytes, std::size_t width)>;

  // A line that never shows (standard error is no terminal): nothing is ever written.
  ProgressLine() = default;
  // A line on a terminal `columns` wide (0: unknown); the run starts now, by `clock`. A text
  // is cut to leave the last columns free, so the line never wraps (a wrapped line would not be
  // rewritten in place) and Ctrl-C's echo still fits.
  ProgressLine(Output output, Clock clock, ProgressTiming timing = {}, std::size_t columns = 0);
  ~ProgressLine() { Clear(); }
  // Moved, the line is the new object's to clear.
  ProgressLine(ProgressLine&& other) noexcept;
  ProgressLine& operator=(ProgressLine&&) = delete;

  bool enabled() const { return static_cast<bool>(output_); }
  // Whether Show would draw now: the delay has passed since the start, and the interval since
  // the last drawing. Lets a caller skip making a text that would not be shown.
  bool Due() const;
  // Draws `text` in place of the line shown, when due.
  void Show(std::string_view text);
  // Removes the line shown, if any, leaving the cursor at the start of the empty line.
  void Clear();
  // The time since the start, for texts that tell it.
  std::chrono::steady_clock::duration Elapsed() const {
    return clock_ ? clock_() - start_ : std::chrono::steady_clock::duration{};
  }

 private:
  Output output_;
  Clock clock_;
  ProgressTiming timing_;
  std::size_t columns_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_drawn_;
  bool drawn_ever_ = false;
  std::string shown_;  // the text on the terminal now; empty when cleared
};

// The progress line for standard error: enabled only when `fd` is a terminal, drawn with
// write(2), and cleared by SIGINT and SIGTERM (ClearLineOnInterrupt) before they end the program.
ProgressLine TerminalProgressLine(int fd);

// While it lives, SIGINT and SIGTERM (Ctrl-C, a supervisor's stop) first clear the progress line
// shown on `fd`, then end the program as they would have: the shell's prompt comes back on a
// clean line. A signal the program was started ignoring stays ignored. One lives at a time.
class ClearLineOnInterrupt {
 public:
  explicit ClearLineOnInterrupt(int fd);
  ~ClearLineOnInterrupt();
  ClearLineOnInterrupt(const ClearLineOnInterrupt&) = delete;
  ClearLineOnInterrupt& operator=(const ClearLineOnInterrupt&) = delete;

  // How many columns the line on the terminal holds now (0: none); what a signal clears.
  static void SetShownWidth(std::size_t width);

 private:
  bool installed_[2] = {false, false};
};

}  // namespace recase
