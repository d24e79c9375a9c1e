// The recase program from outside, on what it meets on disk: files that are no regular files,
// memory that runs out, the pre-commit hook of the README in a real repository, and the
// compiler's own reading of nested comments.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pascal/pascal_tokenizer.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit_code = -1;  // -1: killed at the time limit or by a signal
  std::string out;
  std::string err;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A private folder, removed afterwards.
class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/recase-files-XXXXXX";
    if (mkdtemp(pattern) != nullptr) dir_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  const fs::path& dir() const { return dir_; }
  fs::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  fs::path dir_;
};

// Runs `argv` in `folder` with `input` on standard input, killed after `limit`. `limit_memory`
// caps the address space of the child (0: no cap).
Outcome RunIn(const fs::path& folder, const std::vector<std::string>& argv,
              const std::string& input, std::chrono::seconds limit = std::chrono::seconds(30),
              rlim_t limit_memory = 0, const std::vector<std::string>& environment = {}) {
  const fs::path in = folder / ".run-in";
  const fs::path out = folder / ".run-out";
  const fs::path err = folder / ".run-err";
  WriteAll(in, input);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    const int in_fd = open(in.c_str(), O_RDONLY);
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(126);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (limit_memory != 0) {
      const rlimit cap{limit_memory, limit_memory};
      setrlimit(RLIMIT_AS, &cap);
    }
    for (const std::string& setting : environment)
      putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> args;
    for (const std::string& arg : argv)
      args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  Outcome run;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.out = ReadAll(out);
  run.err = ReadAll(err);
  fs::remove(in);
  fs::remove(out);
  fs::remove(err);
  return run;
}

Outcome Recase(const fs::path& folder, std::vector<std::string> args, const std::string& input = "",
               rlim_t limit_memory = 0) {
  args.insert(args.begin(), RECASE_PROGRAM);
  return RunIn(folder, args, input, std::chrono::seconds(30), limit_memory);
}

// A FIFO, a device or a socket named as a file is refused at once, by name, and the files beside
// it are still done; in a walked tree they are passed over.
TEST(RecaseFilesScenario, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  Scratch box;
  WriteAll(box / "words", "WriteLn\r\n");
  WriteAll(box / "good.pas", "writeln");
  ASSERT_EQ(mkfifo((box / "fifo.pas").c_str(), 0644), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (box / "socket.pas").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  for (const std::string named : {"fifo.pas", "/dev/zero", "/dev/null", "socket.pas"}) {
    const auto start = std::chrono::steady_clock::now();
    const Outcome run = Recase(box.dir(), {"-w", named, "good.pas"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << named;
    EXPECT_EQ(run.exit_code, 2) << named;
    EXPECT_EQ(run.err, "recase: " + named + ": not a regular file\n") << named;
    EXPECT_EQ(ReadAll(box / "good.pas"), "WriteLn") << named;
    WriteAll(box / "good.pas", "writeln");
  }
  fs::create_symlink("/dev/zero", box / "zero.pas");  // in a tree, passed over like the rest
  const Outcome tree = Recase(box.dir(), {"-w", "."});
  EXPECT_EQ(tree.exit_code, 0) << tree.err;
  EXPECT_EQ(tree.err, "");
  EXPECT_EQ(ReadAll(box / "good.pas"), "WriteLn");
  close(listener);
}

// A file the memory cannot hold is an error that names it, not an abort. The address space is
// capped for the run (AddressSanitizer needs far more of it than any cap leaves, so it skips).
TEST(RecaseFilesScenario, AFileTooLargeForTheMemoryIsAnErrorNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space cap does not work under AddressSanitizer";
#else
  Scratch box;
  WriteAll(box / "KASE.CFG", "IDENTIFIERS=U\r\n");
  WriteAll(box / "huge.pas", std::string(48 << 20, 'x'));
  WriteAll(box / "small.pas", "x");
  const Outcome run = Recase(box.dir(), {"-j", "1", "huge.pas", "small.pas"}, "", rlim_t{64} << 20);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "recase: huge.pas: too large for the memory there is\n");
  EXPECT_EQ(run.out, "X");
#endif
}

// The pre-commit hook exactly as the README gives it.
std::string HookFromReadme() {
  const std::string readme = ReadAll(README_FILE);
  const std::size_t intro = readme.find("A pre-commit hook");
  const std::size_t start = readme.find("    #!/bin/sh\n", intro);
  if (intro == std::string::npos || start == std::string::npos) return "";
  std::string hook;
  for (std::size_t at = start; at < readme.size();) {
    const std::size_t end = readme.find('\n', at);
    const std::string line = readme.substr(at, end - at);
    if (!line.empty() && line.compare(0, 4, "    ") != 0) break;
    hook += (line.empty() ? line : line.substr(4)) + "\n";
    at = end + 1;
  }
  while (hook.size() > 1 && hook[hook.size() - 2] == '\n')
    hook.pop_back();
  return hook;
}

// The hook checks what is staged, not the working tree; it takes any file name and every
// extension recase walks, in any letter case, and passes links over.
TEST(RecaseFilesScenario, TheReadmesPreCommitHookChecksWhatIsStaged) {
  const std::string hook = HookFromReadme();
  ASSERT_FALSE(hook.empty()) << "no hook in " << README_FILE;
  Scratch box;
  const fs::path repo = box / "repo";
  fs::create_directories(repo);
  const std::string program_folder = fs::path(RECASE_PROGRAM).parent_path().string();
  const char* path_now = std::getenv("PATH");
  const std::vector<std::string> environment = {
      "PATH=" + program_folder + ":" + (path_now != nullptr ? path_now : "/usr/bin:/bin"),
      "HOME=" + box.dir().string(),
      "GIT_CONFIG_NOSYSTEM=1",
      "GIT_AUTHOR_NAME=t",
      "GIT_AUTHOR_EMAIL=t@example.org",
      "GIT_COMMITTER_NAME=t",
      "GIT_COMMITTER_EMAIL=t@example.org"};
  auto git = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"git"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunIn(repo, argv, "", std::chrono::seconds(60), 0, environment);
  };
  ASSERT_EQ(git({"init", "-q"}).exit_code, 0) << "git is needed (make test installs it)";
  WriteAll(repo / ".git/hooks/pre-commit", hook);
  fs::permissions(repo / ".git/hooks/pre-commit", fs::perms::owner_all);
  WriteAll(repo / "words", "WriteLn\r\n");
  const std::string good = "begin WriteLn end.\n";
  const std::string bad = "begin writeln end.\n";

  struct Case {
    std::string name;
    std::string staged;
    std::string working;  // what the working tree holds after staging
    bool refused;
  };
  const Case cases[] = {
      {"src/my unit.pas", bad, good, true},  // fixed in the tree only: still refused
      {"src/it's.pp", good, bad, false},     // broken in the tree only: fine
      {"UPPER.PAS", bad, bad, true},        {"line\nbreak.inc", bad, bad, true},
      {"-dash.lpr", bad, bad, true},        {"prog.dpr", bad, bad, true},
      {"pkg.dpk", bad, bad, true},          {"old.p", bad, bad, true},
      {"notes.txt", bad, bad, false},  // not a Pascal source
  };
  for (const Case& c : cases) {
    WriteAll(repo / c.name, c.staged);
    ASSERT_EQ(git({"add", "--", c.name}).exit_code, 0) << c.name;
    WriteAll(repo / c.name, c.working);
    const Outcome commit = git({"commit", "-q", "-m", "x"});
    if (c.refused) {
      EXPECT_NE(commit.exit_code, 0) << c.name;
      EXPECT_NE(commit.err.find("would re-case " + c.name + "\n"), std::string::npos)
          << c.name << ": " << commit.err;
      // Staged re-cased, the commit goes through.
      WriteAll(repo / c.name, good);
      ASSERT_EQ(git({"add", "--", c.name}).exit_code, 0);
    } else {
      EXPECT_EQ(commit.exit_code, 0) << c.name << ": " << commit.err;
    }
    const Outcome again = git({"commit", "-q", "--allow-empty", "-m", "y"});
    EXPECT_EQ(again.exit_code, 0) << c.name << ": " << again.err;
  }
  // A symbolic link holds the name it leads to, no text of its own: it is passed over.
  fs::create_symlink("src/my unit.pas", repo / "link.pas");
  ASSERT_EQ(git({"add", "link.pas"}).exit_code, 0);
  const Outcome link = git({"commit", "-q", "-m", "link"});
  EXPECT_EQ(link.exit_code, 0) << link.err;
}

// The tokenizer's table of which modes nest comments, against the compiler: `{ { } }` and
// `(* (* *) *)` compile in exactly the modes said to nest them.
TEST(RecaseFilesScenario, CommentsNestInTheModesWhereTheCompilerNestsThem) {
  if (RunIn("/", {"fpc", "-iV"}, "").exit_code != 0)
    GTEST_SKIP() << "fpc is not installed (make test installs it)";
  Scratch box;
  const std::pair<const char*, pascal::CompilerMode> modes[] = {
      {"fpc", pascal::CompilerMode::kFpc},
      {"objfpc", pascal::CompilerMode::kObjFpc},
      {"delphi", pascal::CompilerMode::kDelphi},
      {"delphiunicode", pascal::CompilerMode::kDelphiUnicode},
      {"tp", pascal::CompilerMode::kTp},
      {"macpas", pascal::CompilerMode::kMacPas},
      {"iso", pascal::CompilerMode::kIso},
      {"extendedpascal", pascal::CompilerMode::kExtendedPascal},
  };
  for (const auto& [name, mode] : modes) {
    for (const char* comment : {"{ { } }", "(* (* *) *)"}) {
      WriteAll(box / "p.pas", std::string("{$mode ") + name + "}\nprogram p(output);\nbegin\n" +
                                  comment + "\nend.\n");
      const Outcome compiled = RunIn(box.dir(), {"fpc", "-s", "-FE.", "p.pas"}, "");
      EXPECT_EQ(compiled.exit_code == 0, pascal::NestsComments(mode))
          << name << " " << comment << "\n"
          << compiled.out;
    }
  }
}

}  // namespace
