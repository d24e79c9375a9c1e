// recase on a terminal, from outside: the real program started with its standard error (and
// output) on a pseudo-terminal, as a user runs it, or on pipes, as scripts and CI do. A progress
// line shows on the terminal only, is gone when the run ends or Ctrl-C stops it, and never
// reaches standard output; -d is coloured for a terminal under --color=auto only.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A private directory, removed at the end.
class Folder {
 public:
  Folder() {
    char pattern[] = "/tmp/recase-terminal-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~Folder() {
    if (!path_.empty()) fs::remove_all(path_);
  }
  const std::string& path() const { return path_; }
  void Write(const std::string& name, const std::string& bytes) const {
    fs::create_directories(fs::path(path_ + "/" + name).parent_path());
    std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
  }

 private:
  std::string path_;
};

// A tree of units declaring many classes and methods whose names are put together from common
// words: learning from it takes seconds (most of it choosing the words), far past the moment a
// progress line appears.
void WriteLargeTree(const Folder& folder, int files) {
  const std::vector<std::string> parts = {
      "get",  "set",   "file",  "name", "buffer", "count", "index", "stream", "value", "list",
      "item", "node",  "text",  "line", "word",   "read",  "write", "open",   "close", "size",
      "data", "key",   "map",   "tree", "path",   "mode",  "flag",  "time",   "date",  "user",
      "host", "port",  "link",  "page", "view",   "form",  "field", "table",  "row",   "cell",
      "font", "color", "brush", "pen",  "rect",   "point", "child", "parent", "owner", "hash",
      "sort", "find",  "next",  "prev", "first",  "last",  "html",  "xml",    "json",  "url"};
  std::mt19937 random(7);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto identifier = [&] {
    std::string name;
    const int words = 1 + pick(4);
    const int style = pick(10);
    for (int w = 0; w < words; ++w) {
      std::string part = parts[pick(static_cast<int>(parts.size()))];
      if (style < 6) part[0] = static_cast<char>(part[0] - 'a' + 'A');
      if (style >= 8 && w > 0) name += '_';
      name += part;
    }
    return name;
  };
  for (int f = 0; f < files; ++f) {
    std::string unit = "unit U" + std::to_string(f) + ";\ninterface\ntype\n";
    for (int c = 0; c < 60; ++c) {
      unit += "  T" + identifier() + " = class(T" + identifier() + ")\n";
      for (int m = 0; m < 4; ++m)
        unit += "    procedure " + identifier() + "(" + identifier() + ": " + identifier() +
                "; var " + identifier() + ": integer);\n";
      unit += "  end;\n";
    }
    folder.Write("src/d" + std::to_string(f % 10) + "/u" + std::to_string(f) + ".pas",
                 unit + "implementation\nend.\n");
  }
}

// The lock every writer of a word file takes, held on the folder where `words` is not yet: a
// run of --learn writing there waits for it, so it lasts however fast the learning is.
class HeldWordsLock {
 public:
  explicit HeldWordsLock(const Folder& folder)
      : fd_(open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    held_ = fd_ >= 0 && flock(fd_, LOCK_EX) == 0;
  }
  ~HeldWordsLock() {
    if (fd_ >= 0) close(fd_);
  }
  HeldWordsLock(const HeldWordsLock&) = delete;
  HeldWordsLock& operator=(const HeldWordsLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// Where a stream of the program goes.
enum class To { kTerminal, kPipe };

// recase running in `folder` with standard input from /dev/null and its output and error on
// the terminal or on pipes. On the terminal it leads a session of its own, so that Ctrl-C typed
// there reaches it as it does from a shell.
class RecaseRun {
 public:
  RecaseRun(const Folder& folder, const std::vector<std::string>& args, To out, To err,
            const std::vector<std::string>& environment = {"TERM=xterm-256color"}) {
    const winsize size{24, 80, 0, 0};
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(out == To::kTerminal ? slave_ : out_pipe[1], 1);
      dup2(err == To::kTerminal ? slave_ : err_pipe[1], 2);
      if (chdir(folder.path().c_str()) != 0) _exit(127);
      std::vector<std::string> env = environment;
      env.push_back("PATH=/usr/bin:/bin");
      env.push_back("HOME=" + folder.path());
      std::vector<char*> envp;
      for (std::string& e : env)
        envp.push_back(e.data());
      envp.push_back(nullptr);
      std::vector<char*> argv{const_cast<char*>(RECASE_PROGRAM)};
      for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      // Only the streams asked for stay open.
      for (int fd = 3; fd < 64; ++fd)
        close(fd);
      execve(RECASE_PROGRAM, argv.data(), envp.data());
      _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
  }
  ~RecaseRun() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, slave_, out_fd_, err_fd_})
      if (fd >= 0) close(fd);
  }

  bool started() const { return pid_ > 0; }
  // Types on the terminal.
  void Type(std::string_view keys) const {
    EXPECT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  void Signal(int signal_number) const { kill(pid_, signal_number); }
  bool Running() {
    if (ended_) return false;
    if (waitpid(pid_, &status_, WNOHANG) != pid_) return true;
    ended_ = true;
    return false;
  }
  // Reads what the program wrote until `done()` holds or `limit` passes; false on the limit.
  template <typename Done>
  bool ReadUntil(Done done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() >= end) return false;
      Drain(10);
    }
    return true;
  }
  // Waits for the end of the program, reading all it writes.
  bool Wait(std::chrono::milliseconds limit) {
    const bool ended = ReadUntil([&] { return !Running(); }, limit);
    if (ended) {
      // The terminal stays open here: what is left in it is read until it has nothing more.
      close(slave_);
      slave_ = -1;
      Drain(50);
      Drain(50);
    }
    return ended;
  }

  const std::string& terminal() const { return terminal_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  int status() const { return status_; }

 private:
  void Drain(int timeout_ms) {
    std::vector<pollfd> fds;
    for (int fd : {master_, out_fd_, err_fd_})
      if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), timeout_ms) <= 0) return;
    for (const pollfd& p : fds) {
      if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      int& fd = p.fd == master_ ? master_ : p.fd == out_fd_ ? out_fd_ : err_fd_;
      std::string& into = p.fd == master_ ? terminal_ : p.fd == out_fd_ ? out_ : err_;
      char buffer[4096];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fd);  // the end (a terminal no program holds any longer reads as an error)
        fd = -1;
      }
    }
  }

  pid_t pid_ = -1;
  int master_ = -1;
  int slave_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool ended_ = false;
  int status_ = 0;
  std::string terminal_;
  std::string out_;
  std::string err_;
};

// The lines a terminal shows after `bytes`: "\r" returns to the start of the line, "\n" goes
// to the next (the terminal turns "\n" from a program into "\r\n"); each line without the
// blanks at its end, and the last empty lines left out.
std::vector<std::string> Screen(std::string_view bytes) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (char c : bytes) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
    } else {
      std::string& line = lines.back();
      if (column >= line.size()) line.resize(column + 1, ' ');
      line[column++] = c;
    }
  }
  for (std::string& line : lines)
    line.erase(line.find_last_not_of(' ') + 1);
  while (!lines.empty() && lines.back().empty())
    lines.pop_back();
  return lines;
}

constexpr auto kLimit = std::chrono::seconds(60);  // a slow sanitizer build on a busy machine

TEST(RecaseTerminalTest, LearningShowsProgressOnATerminalAndCtrlCLeavesTheLineClean) {
  Folder folder;
  WriteLargeTree(folder, 200);
  const HeldWordsLock lock(folder);  // so the run is still there to be stopped
  ASSERT_TRUE(lock.held());
  RecaseRun run(folder, {"--learn", "-o", "words", "src"}, To::kPipe, To::kTerminal);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.ReadUntil(
      [&] {
        return run.terminal().find("recase --learn: ") != std::string::npos || !run.Running();
      },
      kLimit));
  ASSERT_NE(run.terminal().find("recase --learn: "), std::string::npos)
      << "no progress on the terminal: " << run.terminal();
  ASSERT_TRUE(run.Running()) << "the run ended before it could be stopped";
  // The line is rewritten in place: no line end.
  EXPECT_NE(run.terminal().find("\rrecase --learn: "), std::string::npos) << run.terminal();
  EXPECT_EQ(run.terminal().find('\n'), std::string::npos) << run.terminal();
  run.Type("\x03");  // Ctrl-C
  ASSERT_TRUE(run.Wait(kLimit));
  EXPECT_TRUE(WIFSIGNALED(run.status()) && WTERMSIG(run.status()) == SIGINT) << run.status();
  // Neither the progress nor the terminal's "^C" is left on the screen.
  EXPECT_EQ(Screen(run.terminal()), std::vector<std::string>{}) << run.terminal();
  EXPECT_EQ(run.out(), "");
  EXPECT_FALSE(fs::exists(folder.path() + "/words"));
}

TEST(RecaseTerminalTest, NoProgressWhenStandardErrorIsAPipe) {
  Folder folder;
  WriteLargeTree(folder, 200);
  const HeldWordsLock lock(folder);
  ASSERT_TRUE(lock.held());
  // Standard output on the terminal changes nothing: the progress goes to standard error only.
  RecaseRun run(folder, {"--learn", "-o", "words", "src"}, To::kTerminal, To::kPipe);
  ASSERT_TRUE(run.started());
  // Twice the delay after which a progress line would show.
  const auto start = Clock::now();
  run.ReadUntil([&] { return Clock::now() - start > std::chrono::milliseconds(1000); }, kLimit);
  ASSERT_TRUE(run.Running()) << "the run ended before the progress line's delay";
  run.Signal(SIGINT);
  ASSERT_TRUE(run.Wait(kLimit));
  EXPECT_TRUE(WIFSIGNALED(run.status()) && WTERMSIG(run.status()) == SIGINT) << run.status();
  EXPECT_EQ(run.err(), "");
  EXPECT_EQ(run.terminal(), "");
}

// A run to its end on one terminal: what is left is what the program printed, with no trace of
// the progress line (cleared before each message and at the end).
TEST(RecaseTerminalTest, ARunToItsEndLeavesOnlyItsOutputOnTheScreen) {
  Folder folder;
  WriteLargeTree(folder, 20);
  folder.Write("src/d0/binary.pas", std::string("a\0b", 3));  // a "skipped" line
  RecaseRun run(folder, {"--learn", "-o", "words", "src"}, To::kTerminal, To::kTerminal);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.Wait(kLimit));
  ASSERT_TRUE(WIFEXITED(run.status())) << run.status();
  EXPECT_EQ(WEXITSTATUS(run.status()), 0);
  const std::vector<std::string> screen = Screen(run.terminal());
  ASSERT_EQ(screen.size(), 2u) << run.terminal();
  EXPECT_EQ(screen[0], "recase: src/d0/binary.pas: skipped: not text (it holds a NUL byte)");
  EXPECT_TRUE(screen[1].starts_with("Words: ")) << screen[1];
}

TEST(RecaseTerminalTest, DiffIsColouredOnATerminalUnderAutoOnly) {
  Folder folder;
  folder.Write("words", "WriteLn\r\n");
  folder.Write("d.pas", "writeln;\n");
  struct Case {
    std::vector<std::string> args;
    To out;
    std::vector<std::string> environment;
    bool coloured;
  };
  const std::vector<Case> cases = {
      {{"-d", "d.pas"}, To::kTerminal, {"TERM=xterm-256color"}, true},
      {{"-d", "d.pas"}, To::kPipe, {"TERM=xterm-256color"}, false},
      {{"-d", "d.pas"}, To::kTerminal, {"TERM=xterm-256color", "NO_COLOR=1"}, false},
      {{"-d", "d.pas"}, To::kTerminal, {"TERM=xterm-256color", "NO_COLOR="}, true},
      {{"-d", "d.pas"}, To::kTerminal, {"TERM=dumb"}, false},
      {{"-d", "d.pas"}, To::kTerminal, {}, false},
      {{"-d", "--color=never", "d.pas"}, To::kTerminal, {"TERM=xterm-256color"}, false},
      {{"-d", "--color=always", "d.pas"}, To::kPipe, {"TERM=dumb", "NO_COLOR=1"}, true},
  };
  for (const Case& c : cases) {
    RecaseRun run(folder, c.args, c.out, To::kPipe, c.environment);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.Wait(kLimit));
    const std::string& shown = c.out == To::kTerminal ? run.terminal() : run.out();
    const std::string what = c.args[1] + (c.out == To::kTerminal ? " on a terminal" : " in a pipe");
    EXPECT_NE(shown.find("+WriteLn;"), std::string::npos) << what << ": " << shown;
    EXPECT_EQ(shown.find("\x1b[31m-writeln;\x1b[m") != std::string::npos, c.coloured)
        << what << ": " << shown;
    EXPECT_EQ(shown.find('\x1b') != std::string::npos, c.coloured) << what << ": " << shown;
    EXPECT_EQ(run.err(), "") << what;
  }
}

}  // namespace
