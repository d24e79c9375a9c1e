#include "machine/terminal_display.h"

#include "machine/terminal_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "machine/machine.h"
#include "machine/terminal_signals.h"

namespace machine {
namespace {

// Reads a non-blocking descriptor empty; true when anything was waiting.
bool Drain(int fd) {
  char buffer[64];
  bool any = false;
  while (read(fd, buffer, sizeof buffer) > 0)
    any = true;
  return any;
}

}  // namespace

std::unique_ptr<TerminalDisplay> TerminalDisplay::Create(Machine& machine, int stdin_fd,
                                                         int stdout_fd,
                                                         std::function<Clock::time_point()> now) {
  if (stdout_fd < 0 || isatty(stdout_fd) != 1) return nullptr;
  if (!now) now = [] { return Clock::now(); };
  std::unique_ptr<TerminalDisplay> display(
      new TerminalDisplay(machine, stdin_fd, stdout_fd, std::move(now)));
  if (!display->Setup()) return nullptr;
  machine.set_terminal_hooks(display.get());
  return display;
}

TerminalDisplay::TerminalDisplay(Machine& machine, int stdin_fd, int stdout_fd,
                                 std::function<Clock::time_point()> now)
    : machine_(machine), in_fd_(stdin_fd), out_fd_(stdout_fd), now_(std::move(now)) {
  const char* term = std::getenv("TERM");
  const bool shapes = TakesCursorShape(term == nullptr ? "" : term);
  renderer_ = FrameRenderer(shapes);
  leave_ = std::string(shapes ? kDefaultCursorShape : "") + std::string(kLeaveTerminal);
}

bool TerminalDisplay::Setup() {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  winch_read_.Reset(pipe_fds[0]);
  winch_write_.Reset(pipe_fds[1]);
  timer_.Reset(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
  events_.Reset(epoll_create1(EPOLL_CLOEXEC));
  if (!timer_.valid() || !events_.valid()) return false;
  for (int fd : {winch_read_.get(), timer_.get()}) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (epoll_ctl(events_.get(), EPOLL_CTL_ADD, fd, &event) != 0) return false;
  }
  signals_ = TerminalSignals::Install(winch_write_.get());
  return signals_ != nullptr;
}

TerminalDisplay::~TerminalDisplay() {
  if (running_) GuestRunEnded();
  if (&machine_.terminal_hooks() == this) machine_.set_terminal_hooks(nullptr);
}

void TerminalDisplay::GuestRunStarted() {
  if (running_) return;
  running_ = true;
  have_saved_ = in_fd_ >= 0 && isatty(in_fd_) == 1 && tcgetattr(in_fd_, &saved_) == 0;
  signals_->Taken(in_fd_, have_saved_ ? &saved_ : nullptr, out_fd_, leave_);
  if (have_saved_) {
    const termios raw = RawMode(saved_);
    tcsetattr(in_fd_, TCSANOW, &raw);  // TCSANOW: keys typed ahead stay for the guest
  }
  Drain(winch_read_.get());
  Write(kEnterTerminal);
  renderer_.Invalidate();
  Draw();
}

void TerminalDisplay::GuestRunEnded() {
  if (!running_) return;
  running_ = false;
  const itimerspec off{};
  timerfd_settime(timer_.get(), 0, &off, nullptr);
  timer_armed_ = false;
  dirty_ = false;
  Write(leave_);
  if (have_saved_) tcsetattr(in_fd_, TCSADRAIN, &saved_);
  signals_->Released();
}

void TerminalDisplay::ScreenMayHaveChanged() {
  if (!running_) return;
  dirty_ = true;
  DrawSoon();
}

void TerminalDisplay::Bell() {
  if (running_) Write("\a");
}

void TerminalDisplay::InputWaitStarts() {
  if (running_ && dirty_) Draw();
}

void TerminalDisplay::HandleDisplayEvents() {
  const bool resized = Drain(winch_read_.get());
  uint64_t expirations;
  if (read(timer_.get(), &expirations, sizeof expirations) == sizeof expirations)
    timer_armed_ = false;
  if (!running_) return;
  // The renderer sees the new size and draws everything again.
  if (resized) dirty_ = true;
  if (dirty_ && !timer_armed_) DrawSoon();
}

void TerminalDisplay::DrawSoon() {
  const Clock::duration since = now_() - last_frame_;
  if (since >= kFrameInterval) {
    Draw();
    return;
  }
  if (timer_armed_) return;
  const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(kFrameInterval - since);
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
  when.it_value.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
  if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
  timer_armed_ = timerfd_settime(timer_.get(), 0, &when, nullptr) == 0;
  if (!timer_armed_) Draw();  // no timer: better too many frames than a stale one
}

void TerminalDisplay::Draw() {
  const Frame frame = ReadFrame(machine_.memory());
  out_.clear();
  renderer_.Render(frame, WindowSize(frame), out_);
  Write(out_);
  dirty_ = false;
  last_frame_ = now_();
}

TerminalSize TerminalDisplay::WindowSize(const Frame& frame) const {
  winsize size{};
  if (ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0)
    return {size.ws_col, size.ws_row};
  return {frame.columns, frame.rows};
}

void TerminalDisplay::Write(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t n = ::write(out_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {  // an output someone made non-blocking
      pollfd writable{out_fd_, POLLOUT, 0};
      if (poll(&writable, 1, 1000) > 0) continue;
    }
    return;  // a terminal that went away loses the frame, not the machine
  }
}

}  // namespace machine
