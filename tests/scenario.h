#pragma once
// Running the real kase program from outside, the way a user or an IDE session does: a
// private directory with its files, kase started there as a process of its own, its standard
// output taken as bytes, and a time limit that ends the whole process group.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace scenario {

// kase's standard input: an open pipe that nothing is written to unless the test does (keys
// then come from KEYS and the session never hangs up), /dev/null (the hang-up rule), or a
// terminal (a pseudo-terminal, not the controlling one) that is standard output too.
enum class Input { kOpenPipe, kNull, kTerminal };

struct KaseResult {
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error (kase writes nothing there; sanitizers do)
  int exit_code = -1;
  int signal = 0;  // the signal that ended kase, 0 when it exited
  bool timed_out = false;
};

// A temporary directory, removed at the end, holding a private copy of kase in a
// subdirectory of its own (so kase's own directory adds nothing to the search path).
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& kase() const { return kase_; }

  void WriteFile(const std::string& name, const std::string& bytes, unsigned mode = 0644) const;
  std::optional<std::string> ReadFile(const std::string& name) const;
  // bp.xxx in the directory is the scripted guest.
  void UseScriptGuest() const;
  // Puts the copy of kase that runs into `directory` (a path inside the sandbox, created with
  // its parents), and returns that copy's path.
  std::string MoveKaseTo(const std::string& directory);
  // bp.xxx in the directory is the reference IDE.
  void UseIde() const;
  // A name that exists and is no directory but cannot be opened (a socket), whoever runs.
  void MakeUnopenable(const std::string& name) const;

  // The PATH kase runs with; /usr/bin:/bin unless set.
  const std::string& path_variable() const { return path_variable_; }
  void set_path_variable(std::string value) { path_variable_ = std::move(value); }

 private:
  std::string dir_;
  std::string kase_;
  std::string path_variable_ = "/usr/bin:/bin";
};

class KaseProcess {
 public:
  // Starts kase in the sandbox's directory with a controlled environment and its own process
  // group.
  KaseProcess(const Sandbox& sandbox, const std::vector<std::string>& args, Input input);
  ~KaseProcess();
  KaseProcess(const KaseProcess&) = delete;
  KaseProcess& operator=(const KaseProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Bytes for kase's standard input (Input::kOpenPipe, Input::kTerminal).
  void Type(const std::string& bytes) const;
  // The terminal (Input::kTerminal), else -1, and its settings from before kase started.
  int terminal_fd() const { return terminal_fd_; }
  const termios& terminal_before() const { return terminal_before_; }
  void Signal(int signal_number) const;
  // Waits for kase to end; past the time limit the whole process group is killed. Whatever
  // kase leaves running in its group is killed afterwards too.
  KaseResult Wait(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  void Drain(int& fd, std::string& into, int timeout_ms);

  pid_t pid_ = -1;
  int input_fd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int terminal_fd_ = -1;
  int master_fd_ = -1;
  termios terminal_before_{};
  bool waited_ = false;
  KaseResult result_;
};

KaseResult RunKase(const Sandbox& sandbox, const std::vector<std::string>& args,
                   Input input = Input::kOpenPipe);

// A run whose IDE is the scripted guest: `script` is written to the file "script", kase runs
// with the arguments "script", "result" and `extra_args`, and `results` is what the guest
// wrote to "result" ("done\n" alone when every check passed).
struct ScriptRun {
  KaseResult kase;
  std::string results;
};
ScriptRun RunScript(const Sandbox& sandbox, const std::string& script,
                    const std::vector<std::string>& extra_args = {},
                    Input input = Input::kOpenPipe);

// Waits until `predicate` holds, checking every few milliseconds; false after `limit`.
template <typename Predicate>
bool WaitUntil(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(5));
bool SleepBriefly();

template <typename Predicate>
bool WaitUntil(Predicate predicate, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > end) return false;
    SleepBriefly();
  }
  return true;
}

// What the guest's "announce" line tells: its pid and its descriptors of the machine.
struct Announcement {
  pid_t pid = 0;
  int socket_fd = -1;
  int memory_fd = -1;
};
// Waits for the guest to announce itself in its results file ("result" unless named).
std::optional<Announcement> WaitForAnnouncement(const Sandbox& sandbox,
                                                const std::string& results = "result");

// The process exists and has not ended (a zombie has).
bool ProcessRuns(pid_t pid);

// The key codes of `letters` as a script's `keys` line takes them: " 1E61 1F73 …" (letters
// only, US layout).
std::string Keys(const std::string& letters);

// Lines ending in CR LF, as kase and the machine's console write them.
std::string Lines(const std::vector<std::string>& lines);

// The banner line every run of kase starts with.
inline constexpr const char* kBanner = "Casewright  Version 3.8\r\n";

}  // namespace scenario
