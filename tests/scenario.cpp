/*
 * Gives each scenario a private directory with its own kase, runs kase in that directory, and
 * captures what it writes. Sandbox makes the directory, puts kase under bin, and makes bp.xxx a
 * link to the script guest or to the IDE. KaseProcess forks kase into a process group of its own,
 * with input from a pipe, /dev/null or a pseudo-terminal, and collects standard output and error.
 * Wait gathers both streams until kase ends or the limit passes, then kills the whole group.
 * RunScript builds on this: it writes the script, runs kase with "script result" and returns the
 * results file.
 */
#include "tests/scenario.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace scenario {

namespace fs = std::filesystem;

// When mkdtemp fails, dir_ stays empty and the destructor removes nothing.
Sandbox::Sandbox() {
  char pattern[] = "/tmp/kase-scenario-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  dir_ = pattern;
  fs::create_directory(dir_ + "/bin");
  kase_ = dir_ + "/bin/kase";
  // A hard link costs nothing; a copy does where the build lies on another file system.
  if (link(KASE_PROGRAM, kase_.c_str()) != 0) {
    // The copy is made owner-executable so it can still be run as kase.
    fs::copy_file(KASE_PROGRAM, kase_);
    fs::permissions(kase_, fs::perms::owner_all);
  }
}

Sandbox::~Sandbox() {
  if (dir_.empty()) return;
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

// Unlinking first replaces a symlink, socket or read-only file at the path instead of writing
// through it, and chmod then sets the mode whatever the umask is.
void Sandbox::WriteFile(const std::string& name, const std::string& bytes, unsigned mode) const {
  const std::string path = Path(name);
  unlink(path.c_str());
  std::ofstream(path, std::ios::binary) << bytes;
  chmod(path.c_str(), mode);
}

// A missing file gives nullopt while an empty one gives "", so callers can tell the two apart.
std::optional<std::string> Sandbox::ReadFile(const std::string& name) const {
  std::ifstream in(Path(name), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Later runs exec kase_ and so start kase from its new place.
std::string Sandbox::MoveKaseTo(const std::string& directory) {
  fs::create_directories(Path(directory));
  const std::string moved = Path(directory) + "/kase";
  fs::rename(kase_, moved);
  kase_ = moved;
  return moved;
}

void Sandbox::UseScriptGuest() const {
  const std::string path = Path("bp.xxx");
  unlink(path.c_str());
  if (symlink(SCRIPT_GUEST, path.c_str()) != 0) std::abort();
}

void Sandbox::UseIde() const {
  const std::string path = Path("bp.xxx");
  unlink(path.c_str());
  if (symlink(BP_XXX, path.c_str()) != 0) std::abort();
}

// Binding a Unix socket leaves a socket file at the path, and open() on a socket file fails.
// Closing the descriptor afterwards leaves that file in place. A path too long for sun_path
// aborts.
void Sandbox::MakeUnopenable(const std::string& name) const {
  const std::string path = Path(name);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) std::abort();
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
  close(fd);
}

namespace {

// The environment kase runs in: the sandbox's PATH, plus what the sanitizers read.
std::vector<std::string> Environment(const Sandbox& sandbox) {
  // Nothing else from the test's environment is passed on.
  std::vector<std::string> env = {"PATH=" + sandbox.path_variable()};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

// The pointers point into `strings`, so that vector must outlive their use and stay unchanged; the
// list ends in nullptr as execve needs.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings)
    out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Setting fd to -1 makes a second close harmless.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

KaseProcess::KaseProcess(const Sandbox& sandbox, const std::vector<std::string>& args,
                         Input input) {
  // The pipes are close-on-exec, so after exec kase holds only the ends dup2 puts on 0, 1 and 2.
  // Without that, a stray write end would keep the test's reads from ever seeing end of file.
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    std::abort();
  std::string terminal_name;
  int master = -1;
  if (input == Input::kTerminal) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::abort();
    terminal_name = ptsname(master);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(master, TIOCSWINSZ, &size);
    // This descriptor, opened in the parent, stays valid after kase ends so its terminal settings
    // can still be read and compared with terminal_before_.
    terminal_fd_ = open(terminal_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    tcgetattr(terminal_fd_, &terminal_before_);
  }
  // Everything the child needs is built before fork, so the child only calls chdir, dup2 and exec.
  std::vector<std::string> argv = {sandbox.kase()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = Environment(sandbox);
  std::vector<char*> argv_pointers = Pointers(argv);
  std::vector<char*> env_pointers = Pointers(env);
  const std::string dir = sandbox.dir();

  pid_ = fork();
  if (pid_ == 0) {
    int stdin_fd = in[0];
    int stdout_fd = out[1];
    // The group of its own lets kill(-pid) also reach anything kase starts.
    setpgid(0, 0);
    // Signals that dump a core by default end some runs: no core files from them.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // Not made the controlling terminal: kase's end then hangs nothing up, and the test can
    // read the settings kase left.
    if (input == Input::kTerminal)
      stdin_fd = stdout_fd = open(terminal_name.c_str(), O_RDWR | O_NOCTTY);
    // In the remaining case, standard input is the read end of the input pipe.
    if (input == Input::kNull) stdin_fd = open("/dev/null", O_RDONLY);
    if (chdir(dir.c_str()) != 0 || dup2(stdin_fd, 0) < 0 || dup2(stdout_fd, 1) < 0 ||
        dup2(err[1], 2) < 0)
      _exit(127);
    execve(argv_pointers[0], argv_pointers.data(), env_pointers.data());
    _exit(127);
  }
  setpgid(pid_, pid_);  // also here, so the group exists before the test signals it
  close(in[0]);
  close(out[1]);
  close(err[1]);
  input_fd_ = in[1];
  out_fd_ = out[0];
  err_fd_ = err[0];
  // With /dev/null as input there is nothing to type, so Type finds input_fd_ at -1 and does
  // nothing.
  if (input == Input::kNull) CloseFd(input_fd_);
  if (input == Input::kTerminal) {
    CloseFd(input_fd_);
    CloseFd(out_fd_);
    // The terminal lives as long as this object: its settings stay readable after the run.
    master_fd_ = master;
    // Typing and reading both go through duplicates of the master, and Wait closes those
    // duplicates while master_fd_ keeps the terminal open.
    input_fd_ = fcntl(master, F_DUPFD_CLOEXEC, 0);
    out_fd_ = fcntl(master, F_DUPFD_CLOEXEC, 0);
  }
}

KaseProcess::~KaseProcess() {
  // With a zero limit the clock has already passed the end after the first check, so a kase still
  // running is killed along with its group.
  if (!waited_) Wait(std::chrono::milliseconds(0));
  CloseFd(terminal_fd_);
  CloseFd(master_fd_);
}

void KaseProcess::Type(const std::string& bytes) const {
  if (input_fd_ >= 0) {
    ssize_t n = write(input_fd_, bytes.data(), bytes.size());
    (void)n;
  }
}

// Only kase gets the signal, not the rest of its group.
void KaseProcess::Signal(int signal_number) const {
  kill(pid_, signal_number);
}

// Only the first poll waits timeout_ms; after data arrives the wait drops to 0, so it returns as
// soon as nothing is pending. A read of 0 or an error, such as a terminal master no process holds
// any longer, closes fd.
void KaseProcess::Drain(int& fd, std::string& into, int timeout_ms) {
  if (fd < 0) return;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, timeout_ms) == 1) {
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      CloseFd(fd);
      return;
    }
    into.append(buffer, static_cast<std::size_t>(n));
    timeout_ms = 0;
  }
}

KaseResult KaseProcess::Wait(std::chrono::milliseconds limit) {
  // Later calls return the first result, whatever limit they pass.
  if (waited_) return result_;
  waited_ = true;
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    // Once output is closed both drains return at once, so this sleep keeps the loop from
    // spinning.
    if (out_fd_ < 0) SleepBriefly();
    Drain(out_fd_, result_.out, 5);
    Drain(err_fd_, result_.err, 0);
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (std::chrono::steady_clock::now() > end) {
      result_.timed_out = true;
      kill(-pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
  }
  Drain(out_fd_, result_.out, 0);
  Drain(err_fd_, result_.err, 0);
  // Descendants left after kase exits are killed too.
  kill(-pid_, SIGKILL);  // nothing of the run outlives the test
  if (WIFEXITED(status)) result_.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
  CloseFd(input_fd_);
  CloseFd(out_fd_);
  CloseFd(err_fd_);
  return result_;
}

KaseResult RunKase(const Sandbox& sandbox, const std::vector<std::string>& args, Input input) {
  KaseProcess kase(sandbox, args, input);
  return kase.Wait();
}

bool SleepBriefly() {
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return true;
}

ScriptRun RunScript(const Sandbox& sandbox, const std::string& script,
                    const std::vector<std::string>& extra_args, Input input) {
  sandbox.WriteFile("script", script);
  // Removing the old results first keeps a stale file from passing for this run.
  unlink(sandbox.Path("result").c_str());
  std::vector<std::string> args = {"script", "result"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  ScriptRun run;
  run.kase = RunKase(sandbox, args, input);
  run.results = sandbox.ReadFile("result").value_or("(no results)");
  return run;
}

// Each letter becomes " SSCC", its scan code followed by the character; for example "a" gives "
// 1E61" and "B" gives " 3042". Any other character is dropped.
std::string Keys(const std::string& letters) {
  std::string out;
  for (char c : letters) {
    // Scan codes of the letter keys a to z, US layout.
    static constexpr unsigned char kScan[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // OR-ing 0x20 lowercases 'A' to 'Z', and only letters of either case land in 'a' to 'z'.
    const char lower = static_cast<char>(c | 0x20);
    if (lower < 'a' || lower > 'z') continue;
    char key[8];
    std::snprintf(key, sizeof key, " %02X%02X", kScan[lower - 'a'], static_cast<unsigned char>(c));
    out += key;
  }
  return out;
}

std::optional<Announcement> WaitForAnnouncement(const Sandbox& sandbox,
                                                const std::string& results_name) {
  Announcement found;
  // The results file is read again on every try and must begin like "pid 1234 5,6": a pid, then
  // the socket descriptor and the memory descriptor with a comma between them.
  const bool announced = WaitUntil([&] {
    std::istringstream results(sandbox.ReadFile(results_name).value_or(""));
    std::string word;
    char comma = 0;
    return results >> word >> found.pid >> found.socket_fd >> comma >> found.memory_fd &&
           word == "pid" && comma == ',';
  });
  if (!announced) return std::nullopt;
  return found;
}

bool ProcessRuns(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The state letter comes two characters after the last ')', found with rfind because the command
  // name can itself hold ')'. A zombie or a missing stat file counts as not running.
  const std::size_t paren = line.rfind(')');
  return paren != std::string::npos && line.size() > paren + 2 && line[paren + 2] != 'Z';
}

// For example, {"a", "b"} gives "a\r\nb\r\n".
std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines)
    out += line + "\r\n";
  return out;
}

}  // namespace scenario
