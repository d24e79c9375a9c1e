#include "machine/terminal_display.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "machine/bios_data.h"
#include "machine/machine.h"
#include "machine/testing/pipe.h"

namespace machine {
namespace {

using Clock = TerminalDisplay::Clock;

// A pseudo-terminal of 80×25 whose output is collected by a thread as it comes, so a display
// never blocks on a full buffer.
class Pty {
 public:
  Pty() {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    int master, slave;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return;
    master_.Reset(master);
    slave_.Reset(slave);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    reader_ = std::thread([this] {
      char buffer[4096];
      for (;;) {
        pollfd readable{master_.get(), POLLIN, 0};
        if (poll(&readable, 1, 20) <= 0) {
          if (stop_) return;
          continue;
        }
        ssize_t n = read(master_.get(), buffer, sizeof buffer);
        if (n <= 0) return;
        std::lock_guard lock(mutex_);
        output_.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }
  ~Pty() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }
  int slave() const { return slave_.get(); }
  int master() const { return master_.get(); }
  // Everything the terminal was sent since the last call, once it has been quiet for a moment.
  std::string TakeOutput() {
    std::size_t seen = static_cast<std::size_t>(-1);
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      std::lock_guard lock(mutex_);
      if (output_.size() == seen) return std::exchange(output_, {});
      seen = output_.size();
    }
  }
  // Whether `text` has been sent, waiting for it up to `limit`; the output stays to be taken.
  bool WaitFor(std::string_view text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard lock(mutex_);
        if (output_.find(text) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  termios Mode() const {
    termios mode{};
    tcgetattr(slave_.get(), &mode);
    return mode;
  }

 private:
  UniqueFd master_;
  UniqueFd slave_;
  std::thread reader_;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::string output_;
};

bool IsRaw(const termios& mode) {
  return (mode.c_lflag & (ICANON | ECHO | ISIG)) == 0 && (mode.c_iflag & (ICRNL | IXON)) == 0;
}

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag;
}

void PutText(Memory& memory, int row, int column, std::string_view text, uint8_t attribute) {
  for (char c : text) {
    memory.Write16(kTextSegment, static_cast<uint16_t>((row * 80 + column++) * 2),
                   static_cast<uint16_t>(attribute << 8 | static_cast<uint8_t>(c)));
  }
}

class TerminalDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(pty_.slave(), 0);
    setenv("TERM", "xterm-256color", 1);
    original_ = pty_.Mode();
    machine_ = Machine::Create({.stdin_fd = pty_.slave(), .stdout_fd = pty_.slave(), .ticks = {}});
    ASSERT_NE(machine_, nullptr);
  }
  std::unique_ptr<TerminalDisplay> MakeDisplay() {
    return TerminalDisplay::Create(*machine_, pty_.slave(), pty_.slave(), [this] { return now_; });
  }

  Pty pty_;
  termios original_{};
  std::unique_ptr<Machine> machine_;
  Clock::time_point now_ = Clock::time_point() + std::chrono::hours(1);
};

TEST_F(TerminalDisplayTest, NoDisplayWhenStandardOutputIsNotATerminal) {
  testing::Pipe pipe;
  EXPECT_EQ(TerminalDisplay::Create(*machine_, pty_.slave(), pipe.write_end.get()), nullptr);
}

TEST_F(TerminalDisplayTest, OneDisplayAtATime) {
  auto first = MakeDisplay();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(MakeDisplay(), nullptr);
  first.reset();
  EXPECT_NE(MakeDisplay(), nullptr);
}

TEST_F(TerminalDisplayTest, TakesTheTerminalForARunAndGivesItBack) {
  auto display = MakeDisplay();
  ASSERT_NE(display, nullptr);
  PutText(machine_->memory(), 0, 0, "Hi", 0x1E);
  display->ScreenMayHaveChanged();  // no run yet: nothing is drawn
  EXPECT_EQ(pty_.TakeOutput(), "");

  display->GuestRunStarted();
  EXPECT_TRUE(IsRaw(pty_.Mode()));
  const std::string start = pty_.TakeOutput();
  EXPECT_EQ(start.rfind(std::string(kEnterTerminal) + "\x1b[0m\x1b[2J\x1b[H\x1b[93;44mHi", 0), 0u)
      << start;

  display->GuestRunEnded();
  EXPECT_TRUE(SameMode(pty_.Mode(), original_));
  EXPECT_EQ(pty_.TakeOutput(), std::string(kDefaultCursorShape) + std::string(kLeaveTerminal));
}

TEST_F(TerminalDisplayTest, NoCursorShapesForTheLinuxConsole) {
  setenv("TERM", "linux", 1);
  auto display = MakeDisplay();
  ASSERT_NE(display, nullptr);
  display->GuestRunStarted();
  display->GuestRunEnded();
  const std::string output = pty_.TakeOutput();
  EXPECT_EQ(output.find(" q"), std::string::npos) << output;
  EXPECT_NE(output.find("\x1b[?25h"), std::string::npos) << output;
}

TEST_F(TerminalDisplayTest, DrawsAtMostOneFrameAnIntervalAndAllBeforeWaitingForAKey) {
  auto display = MakeDisplay();
  ASSERT_NE(display, nullptr);
  display->GuestRunStarted();
  pty_.TakeOutput();

  PutText(machine_->memory(), 3, 4, "A", 0x07);
  now_ += TerminalDisplay::kFrameInterval / 4;
  display->ScreenMayHaveChanged();
  EXPECT_EQ(pty_.TakeOutput(), "") << "too soon after the first frame";
  display->InputWaitStarts();
  EXPECT_EQ(pty_.TakeOutput(), "\x1b[4;5HA\x1b[H");

  PutText(machine_->memory(), 3, 5, "B", 0x07);
  now_ += TerminalDisplay::kFrameInterval / 4;
  display->ScreenMayHaveChanged();
  EXPECT_EQ(pty_.TakeOutput(), "");
  // The timer makes the event descriptor readable once the frame is due.
  pollfd event{display->display_event_fd(), POLLIN, 0};
  ASSERT_EQ(poll(&event, 1, 2000), 1);
  now_ += TerminalDisplay::kFrameInterval;
  display->HandleDisplayEvents();
  EXPECT_EQ(pty_.TakeOutput(), "\x1b[4;6HB\x1b[H");

  display->InputWaitStarts();  // nothing changed since
  EXPECT_EQ(pty_.TakeOutput(), "");
  display->GuestRunEnded();
}

TEST_F(TerminalDisplayTest, WindowSizeChangeDrawsTheScreenAgainCut) {
  auto display = MakeDisplay();
  ASSERT_NE(display, nullptr);
  PutText(machine_->memory(), 0, 0, "0123456789", 0x07);
  display->GuestRunStarted();
  pty_.TakeOutput();

  winsize size{};
  size.ws_col = 6;
  size.ws_row = 2;
  ASSERT_EQ(ioctl(pty_.master(), TIOCSWINSZ, &size), 0);
  raise(SIGWINCH);  // the pty is nobody's controlling terminal, so nothing else sends it
  pollfd event{display->display_event_fd(), POLLIN, 0};
  ASSERT_EQ(poll(&event, 1, 2000), 1);
  now_ += TerminalDisplay::kFrameInterval;
  display->HandleDisplayEvents();
  EXPECT_EQ(pty_.TakeOutput(), "\x1b[0m\x1b[2J\x1b[H\x1b[37;40m012345\x1b[2H      \x1b[H");
  display->GuestRunEnded();
}

// A child process takes the terminal and dies in `how`; the terminal must be as it was.
struct CrashCase {
  const char* what;
  void (*die)();
};

TEST_F(TerminalDisplayTest, GivesTheTerminalBackWhenTheProcessCrashesOrExits) {
  const CrashCase cases[] = {
      {"abort", [] { std::abort(); }},
      {"write to a read-only page",  // a real fault, which the sanitizers do not catch first
       [] {
         void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         *static_cast<volatile int*>(page) = 1;
       }},
      {"exit", [] { std::exit(7); }},
  };
  for (const CrashCase& c : cases) {
    tcsetattr(pty_.slave(), TCSANOW, &original_);  // one failed case does not spoil the next
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto display = MakeDisplay();
      if (display == nullptr) _exit(100);
      display->GuestRunStarted();
      if (!IsRaw(pty_.Mode())) _exit(101);
      c.die();
      _exit(102);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) >= 100) << c.what << " " << status;
    EXPECT_TRUE(SameMode(pty_.Mode(), original_)) << c.what;
    const std::string output = pty_.TakeOutput();
    EXPECT_NE(output.find(std::string(kEnterTerminal)), std::string::npos) << c.what;
    EXPECT_NE(output.find(std::string(kLeaveTerminal)), std::string::npos) << c.what;
  }
}

// Signals whose default action ends the process: a child that has the terminal is sent one,
// and must give the terminal back and still end by that very signal.
TEST_F(TerminalDisplayTest, GivesTheTerminalBackAndEndsByEverySignalThatEndsTheProcess) {
  const int cases[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,   SIGXCPU, SIGXFSZ,
                       SIGSYS,  SIGTRAP, SIGIO,   SIGPWR,    SIGSTKFLT, SIGINT,  SIGQUIT,
                       SIGPIPE, SIGHUP,  SIGTERM, SIGRTMIN,  SIGRTMAX};
  for (int signal_number : cases) {
    const std::string name = std::to_string(signal_number) + " " + strsignal(signal_number);
    tcsetattr(pty_.slave(), TCSANOW, &original_);  // one failed case does not spoil the next
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // No core files from the signals that dump one by default.
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      auto display = MakeDisplay();
      if (display == nullptr) _exit(100);
      display->GuestRunStarted();
      if (!IsRaw(pty_.Mode())) _exit(101);
      kill(getpid(), signal_number);
      _exit(102);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status)) << name << ": status " << status;
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), signal_number) << name;
    }
    EXPECT_TRUE(SameMode(pty_.Mode(), original_)) << name;
    const std::string output = pty_.TakeOutput();
    EXPECT_NE(output.find(std::string(kLeaveTerminal)), std::string::npos) << name;
  }
}

// A signal that was ignored before the display came stays ignored: it never ended the process.
TEST_F(TerminalDisplayTest, AnIgnoredSignalStaysIgnored) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGUSR1, SIG_IGN);
    auto display = MakeDisplay();
    if (display == nullptr) _exit(100);
    display->GuestRunStarted();
    kill(getpid(), SIGUSR1);
    display->GuestRunEnded();
    _exit(IsRaw(pty_.Mode()) ? 101 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(SameMode(pty_.Mode(), original_));
}

TEST_F(TerminalDisplayTest, AGuestWaitingForAKeyIsShownAndTypedToInRawMode) {
  auto display = TerminalDisplay::Create(*machine_, pty_.slave(), pty_.slave());  // real clock
  ASSERT_NE(display, nullptr);
  // Types a key without Enter once the guest's text is on the terminal: only raw mode lets the
  // guest have it. A newline after a few seconds ends a wait that raw mode did not.
  std::thread typist([this] {
    const char* key = pty_.WaitFor("Hello", std::chrono::seconds(5)) ? "x" : "\r";
    ssize_t n = write(pty_.master(), key, 1);
    (void)n;
  });
  EXPECT_EQ(machine_->RunGuest(MACHINE_ECHO_GUEST, {"print:Hello", "read"}), 0);
  typist.join();
  EXPECT_TRUE(SameMode(pty_.Mode(), original_));
  std::string screen;
  for (uint16_t offset = 0; offset < 80 * 25 * 2; offset += 2)
    screen += static_cast<char>(machine_->memory().Read8(kTextSegment, offset));
  EXPECT_NE(screen.find("key=2D78"), std::string::npos);

  const std::string output = pty_.TakeOutput();
  const std::size_t enter = output.find(std::string(kEnterTerminal));
  const std::size_t hello = output.find("Hello");
  const std::size_t leave = output.find(std::string(kLeaveTerminal));
  EXPECT_LT(enter, hello) << output;
  EXPECT_LT(hello, leave) << output;
  EXPECT_EQ(leave + kLeaveTerminal.size(), output.size()) << output;
  // What the guest printed reached the terminal only through the display: drawn into a frame
  // (if one was due before the run ended), never as the bytes the guest wrote, line end and all.
  EXPECT_EQ(output.find("key=2D78\n"), std::string::npos) << output;
}

TEST_F(TerminalDisplayTest, AProgramThatDoesNotStartLeavesTheTerminalAlone) {
  auto display = MakeDisplay();
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(machine_->RunGuest("/nonexistent/program", {}), 2);
  EXPECT_EQ(pty_.TakeOutput(), "");
  EXPECT_TRUE(SameMode(pty_.Mode(), original_));
}

}  // namespace
}  // namespace machine
