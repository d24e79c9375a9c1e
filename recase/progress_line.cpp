#include "recase/progress_line.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

namespace recase {

ProgressLine::ProgressLine(Output output, Clock clock, ProgressTiming timing, std::size_t columns)
    : output_(std::move(output)),
      clock_(std::move(clock)),
      timing_(timing),
      columns_(columns),
      start_(clock_()) {}

ProgressLine::ProgressLine(ProgressLine&& other) noexcept
    : output_(std::move(other.output_)),
      clock_(std::move(other.clock_)),
      timing_(other.timing_),
      columns_(other.columns_),
      start_(other.start_),
      last_drawn_(other.last_drawn_),
      drawn_ever_(other.drawn_ever_),
      shown_(std::exchange(other.shown_, {})) {
  other.output_ = nullptr;
}

bool ProgressLine::Due() const {
  if (!enabled()) return false;
  const auto now = clock_();
  if (now - start_ < timing_.delay) return false;
  return !drawn_ever_ || now - last_drawn_ >= timing_.interval;
}

void ProgressLine::Show(std::string_view text) {
  if (!Due()) return;
  // Three columns free: the cursor stays on the line, and "^C" fits after it.
  if (columns_ > 0) text = text.substr(0, columns_ > 3 ? columns_ - 3 : 0);
  if (text.empty()) return Clear();
  last_drawn_ = clock_();
  drawn_ever_ = true;
  if (text == shown_) return;
  // Spaces cover what is left of a longer line before.
  std::string bytes = "\r";
  bytes += text;
  bytes.append(shown_.size() > text.size() ? shown_.size() - text.size() : 0, ' ');
  shown_ = text;
  output_(bytes, std::max(shown_.size(), bytes.size() - 1));
}

void ProgressLine::Clear() {
  if (shown_.empty()) return;
  std::string bytes = "\r";
  bytes.append(shown_.size(), ' ');
  bytes += '\r';
  shown_.clear();
  output_(bytes, 0);
}

namespace {

// What the signal handler needs, set before the handler is installed: the handler cannot be
// handed anything, so this is the one place the program keeps state outside its objects.
std::atomic<int> interrupt_fd{-1};
std::atomic<std::size_t> interrupt_width{0};
constexpr int kSignals[2] = {SIGINT, SIGTERM};

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Async-signal-safe: write(2), signal(2) and raise(3) only.
void ClearAndEnd(int signal_number) {
  const int saved_errno = errno;
  const int fd = interrupt_fd.load();
  std::size_t width = interrupt_width.load();
  if (fd >= 0 && width > 0) {
    width += 2;  // the terminal's echo of Ctrl-C ("^C") after the line
    static constexpr std::string_view kSpaces = "                                ";
    WriteAll(fd, "\r");
    for (; width > 0; width -= std::min(width, kSpaces.size()))
      WriteAll(fd, kSpaces.substr(0, std::min(width, kSpaces.size())));
    WriteAll(fd, "\r");
  }
  // Ended as the signal would have ended it, so the shell sees the signal.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
  errno = saved_errno;
}

}  // namespace

ClearLineOnInterrupt::ClearLineOnInterrupt(int fd) {
  interrupt_width = 0;
  interrupt_fd = fd;
  for (int i = 0; i < 2; ++i) {
    struct sigaction previous {};
    if (sigaction(kSignals[i], nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL)
      continue;  // ignored (nohup, a background job) or handled by someone else
    struct sigaction action {};
    action.sa_handler = ClearAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    installed_[i] = sigaction(kSignals[i], &action, nullptr) == 0;
  }
}

ClearLineOnInterrupt::~ClearLineOnInterrupt() {
  for (int i = 0; i < 2; ++i)
    if (installed_[i]) ::signal(kSignals[i], SIG_DFL);
  interrupt_fd = -1;
  interrupt_width = 0;
}

void ClearLineOnInterrupt::SetShownWidth(std::size_t width) {
  interrupt_width = width;
}

ProgressLine TerminalProgressLine(int fd) {
  if (isatty(fd) != 1) return ProgressLine();
  struct winsize size {};
  const std::size_t columns = ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
  return ProgressLine(
      [fd](std::string_view bytes, std::size_t width) {
        // A signal while this is written clears the wider of the lines before and after.
        ClearLineOnInterrupt::SetShownWidth(std::max(width, bytes.size()));
        WriteAll(fd, bytes);
        ClearLineOnInterrupt::SetShownWidth(width);
      },
      [] { return std::chrono::steady_clock::now(); }, ProgressTiming{}, columns);
}

}  // namespace recase
