/*
 * Starts guest programs with fork and execve, and reports a failed exec to the parent through a
 * close-on-exec pipe carrying errno, which DosErrorOfExec turns into a DOS code.
 * TerminalSignalsToChild and EndSignalsToFd are scoped: while they live, the host ignores terminal
 * signals and takes SIGTERM and SIGHUP from a signalfd. Their saved dispositions and mask reach
 * the child through ChildSetup, so the child runs with the originals. Their destructors restore
 * the host.
 */
#include "machine/guest_process.h"

#include <fcntl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace machine {
namespace {

// Order matters: entry i pairs with previous_[i] in TerminalSignalsToChild and with
// ChildSetup::terminal_actions[i] in the child.
constexpr std::array<int, 4> kTerminalSignals = {SIGINT, SIGQUIT, SIGTSTP, SIGPIPE};

// The pointers point into `strings`, which must outlive the result; the trailing nullptr is the
// terminator execve requires.
std::vector<char*> PointersOf(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const std::string& s : strings)
    pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Between fork and exec: async-signal-safe calls only.
[[noreturn]] void ExecChild(const char* path, char* const* argv, char* const* envp,
                            const ChildSetup& setup, int error_pipe) {
  // Undoes what the host's scoped objects changed, so the child sees the signal state the host had
  // before them.
  if (setup.terminal_actions != nullptr)
    for (std::size_t i = 0; i < kTerminalSignals.size(); ++i)
      sigaction(kTerminalSignals[i], &(*setup.terminal_actions)[i], nullptr);
  if (setup.signal_mask != nullptr) sigprocmask(SIG_SETMASK, setup.signal_mask, nullptr);
  for (int fd : setup.inherit_fds) {
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
  }
  execve(path, argv, envp);
  // execve returned, so it failed; the pipe would otherwise have closed silently on a successful
  // exec.
  int error = errno;
  ssize_t ignored = write(error_pipe, &error, sizeof error);
  (void)ignored;
  // _exit skips the atexit handlers and stdio flushes that belong to the parent's copy of the
  // process.
  _exit(127);
}

}  // namespace

uint16_t DosErrorOfExec(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kExecNotFound;
    case ENOMEM:
    case E2BIG:
    case EAGAIN:
      return kExecNoMemory;
    case ENOEXEC:
    case ELIBBAD:
    case EINVAL:
      return kExecBadFormat;
    default:  // EACCES, EPERM, ETXTBSY, EISDIR and the rest: the file cannot be run
      return kExecAccessDenied;
  }
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
  // environ can be null when the environment was cleared.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    env.emplace_back(*e);
  return env;
}

std::vector<std::string> EnvironmentWith(const std::string& name, const std::string& value) {
  std::vector<std::string> env;
  const std::string prefix = name + "=";
  for (std::string& entry : CurrentEnvironment())
    if (entry.compare(0, prefix.size(), prefix) != 0) env.push_back(std::move(entry));
  env.push_back(prefix + value);
  return env;
}

StartedProcess StartProcess(const std::string& path, const std::vector<std::string>& args,
                            const std::vector<std::string>& env, const ChildSetup& setup) {
  std::vector<std::string> argv_strings = {path};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv = PointersOf(argv_strings);
  std::vector<char*> envp = PointersOf(env);

  int pipe_fds[2];
  // O_CLOEXEC keeps the pipe out of the program, so the read end sees end of file once the exec
  // succeeds.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {-1, DosErrorOfExec(errno)};
  UniqueFd read_end(pipe_fds[0]);
  UniqueFd write_end(pipe_fds[1]);

  pid_t pid = fork();
  if (pid < 0) return {-1, DosErrorOfExec(errno)};
  if (pid == 0) ExecChild(path.c_str(), argv.data(), envp.data(), setup, write_end.get());
  // The parent's copy of the write end must close, or the read below never sees end of file.
  write_end.Reset();

  // The pipe closes on a successful exec; a failed one sends its errno first.
  int error = 0;
  ssize_t n;
  do {
    n = read(read_end.get(), &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  // A whole int means the exec failed; the child already called _exit, so reap it here to leave no
  // zombie.
  if (n == static_cast<ssize_t>(sizeof error)) {
    WaitForExit(pid);
    return {-1, DosErrorOfExec(error)};
  }
  return {pid, 0};
}

UniqueFd OpenPidFd(pid_t pid) {
  // Through syscall(): this glibc's <sys/pidfd.h> lacks C linkage for C++.
  return UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
}

bool WaitForExit(pid_t pid) {
  int status;
  for (;;) {
    pid_t r = waitpid(pid, &status, 0);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

TerminalSignalsToChild::TerminalSignalsToChild() {
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (std::size_t i = 0; i < kTerminalSignals.size(); ++i)
    sigaction(kTerminalSignals[i], &ignore, &previous_[i]);
}

TerminalSignalsToChild::~TerminalSignalsToChild() {
  for (std::size_t i = 0; i < kTerminalSignals.size(); ++i)
    sigaction(kTerminalSignals[i], &previous_[i], nullptr);
}

EndSignalsToFd::EndSignalsToFd() {
  sigset_t end_signals;
  sigemptyset(&end_signals);
  sigaddset(&end_signals, SIGTERM);
  sigaddset(&end_signals, SIGHUP);
  // Blocking comes before signalfd creation, so a signal arriving in between stays pending instead
  // of ending the host.
  sigprocmask(SIG_BLOCK, &end_signals, &previous_mask_);
  // SFD_NONBLOCK lets TakeSignal return 0 instead of blocking when nothing is pending.
  fd_.Reset(signalfd(-1, &end_signals, SFD_CLOEXEC | SFD_NONBLOCK));
}

EndSignalsToFd::~EndSignalsToFd() {
  // A signal that arrived but was not taken stays pending and acts once unblocked, as it would
  // have without us.
  fd_.Reset();
  sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);
}

int EndSignalsToFd::TakeSignal() {
  signalfd_siginfo info;
  ssize_t n = read(fd_.get(), &info, sizeof info);
  // A failed read, including EAGAIN on the non-blocking descriptor, or a short read gives 0.
  return n == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}

}  // namespace machine
