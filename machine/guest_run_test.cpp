// End to end: real guest processes on a machine, through the socket and the shared memory.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "machine/bios_data.h"
#include "machine/guest_connection.h"
#include "machine/machine.h"
#include "machine/shared_memory.h"
#include "machine/testing/pipe.h"

namespace machine {
namespace {

constexpr const char* kGuest = MACHINE_ECHO_GUEST;

// A host machine whose standard input is an open pipe nobody writes (so keys come only from
// KEYS) and whose standard output is a pipe the test reads.
class GuestRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = Machine::Create(
        {.stdin_fd = in_.read_end.get(), .stdout_fd = out_.write_end.get(), .ticks = {}});
    ASSERT_NE(machine_, nullptr);
  }
  uint16_t Run(const std::vector<std::string>& steps) { return machine_->RunGuest(kGuest, steps); }
  std::string TempFile(const std::string& content, mode_t mode) {
    char pattern[] = "/tmp/guestfileXXXXXX";
    int fd = mkstemp(pattern);
    EXPECT_GE(fd, 0);
    ssize_t n = write(fd, content.data(), content.size());
    EXPECT_EQ(n, static_cast<ssize_t>(content.size()));
    close(fd);
    chmod(pattern, mode);
    temp_files_.push_back(pattern);
    return pattern;
  }
  void TearDown() override {
    for (const std::string& f : temp_files_)
      unlink(f.c_str());
  }

  testing::Pipe in_;
  testing::Pipe out_;
  std::unique_ptr<Machine> machine_;
  std::vector<std::string> temp_files_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

TEST_F(GuestRunTest, GuestReachesTheMachineThroughItsConnection) {
  const uint16_t error = Run({"print:hello\r\n", "keys:1E61,4B00", "check", "read", "read",
                              "clock:3:1234", "clock:1:0", "clock:3:100", "clock:4:A", "clock:0:0",
                              "shift:0C", "poke:9000:0010:5A", "vector:16"});
  EXPECT_EQ(error, 0);
  std::vector<std::string> lines = Lines(out_.ReadAvailable());
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[5].substr(0, 6), "clock=");  // frozen at whatever the count was then
  lines.erase(lines.begin() + 5);
  EXPECT_EQ(lines, (std::vector<std::string>{"hello\r", "check=1E61", "key=1E61", "key=4B00",
                                             "clock=00001234", "clock=00000100", "clock=0000010A",
                                             "clock=0000010A", "vector=F000E160"}));
  // What the guest changed is in the host's memory.
  EXPECT_EQ(machine_->memory().Read8(0x9000, 0x0010), 0x5A);
  EXPECT_EQ(machine_->memory().Read8(bda::kSegment, bda::kShiftFlags), 0x0C);
  EXPECT_TRUE(machine_->clock().frozen());
  // The guest's console output went through the teletype too.
  EXPECT_EQ(machine_->memory().Read8(kTextSegment, 0), 'h');
  // Ten LFs without CRs step right as they go down; one line wraps past column 79.
  EXPECT_EQ(machine_->memory().Read8(bda::kSegment, bda::kCursorPos + 1), 11);
}

TEST_F(GuestRunTest, WriteStdoutSendsLongTextInPieces) {
  EXPECT_EQ(Run({"say:600"}), 0);
  std::string expected;
  for (int line = 0; line < 600; ++line)
    expected += "line " + std::to_string(line) + "\r\n";
  ASSERT_GT(expected.size(), 0x1000u);
  EXPECT_EQ(out_.ReadAvailable(), expected);
}

TEST_F(GuestRunTest, HostHandlersServeTheGuestWithNestedCalls) {
  // A host hook on 16h that chains to the BIOS and counts, the way a resident program does.
  const FarPtr previous = machine_->GetVector(0x16);
  int calls = 0;
  machine_->RegisterHandler({0x0900, 0x0100}, [&](Registers& regs) {
    ++calls;
    machine_->CallHandler(previous, regs);
    if (regs.ax == 0x1E61) regs.ax = 0x1E41;  // the hook rewrites what the guest gets
  });
  machine_->SetVector(0x16, {0x0900, 0x0100});
  EXPECT_EQ(Run({"keys:1E61", "read", "vector:16"}), 0);
  EXPECT_EQ(out_.ReadAvailable(), "key=1E41\nvector=09000100\n");
  EXPECT_EQ(calls, 1);
}

struct RunHooks : TerminalHooks {
  void GuestRunStarted() override { events += "start;"; }
  void GuestRunEnded() override { events += "end;"; }
  void ScreenMayHaveChanged() override { ++changes; }
  std::string events;
  int changes = 0;
};

TEST_F(GuestRunTest, TerminalHooksSurroundTheRunAndFollowEachRequest) {
  RunHooks hooks;
  machine_->set_terminal_hooks(&hooks);
  EXPECT_EQ(Run({"keys:1E61", "shift:01"}), 0);
  EXPECT_EQ(hooks.events, "start;end;");
  EXPECT_EQ(hooks.changes, 2);
  EXPECT_EQ(machine_->RunGuest("/nonexistent", {}), 2);
  EXPECT_EQ(hooks.events, "start;end;");  // a failed start never took the terminal
  machine_->set_terminal_hooks(nullptr);
}

TEST_F(GuestRunTest, FailedStartsGiveDosErrorCodes) {
  EXPECT_EQ(machine_->RunGuest("/nonexistent/program", {}), 2);
  EXPECT_EQ(machine_->RunGuest(TempFile("data", 0644), {}), 5);
  EXPECT_EQ(machine_->RunGuest(TempFile("\x01\x02garbage", 0755), {}), 11);
  EXPECT_EQ(machine_->RunGuest("/tmp", {}), 5);
  // One argument longer than the kernel takes: E2BIG, not enough memory.
  EXPECT_EQ(machine_->RunGuest(kGuest, {std::string(256 * 1024, 'x')}), 8);
  // A script is not run through a shell either when it lacks its #! line.
  EXPECT_EQ(machine_->RunGuest(TempFile("echo hi\n", 0755), {}), 11);
  EXPECT_EQ(out_.ReadAvailable(), "");
}

TEST_F(GuestRunTest, GuestKilledBySignalHasRunAndItsMemoryIsReleased) {
  EXPECT_EQ(Run({"alloc:100", "alloc:200", "kill-self"}), 0);
  EXPECT_EQ(machine_->dos().guest_memory().blocks(), 0u);
  EXPECT_EQ(machine_->child_pid(), -1);
}

TEST_F(GuestRunTest, GarbageRequestsGetStatusesAndServingGoesOn) {
  EXPECT_EQ(Run({"garbage", "print:after\n"}), 0);
  EXPECT_EQ(out_.ReadAvailable(), "garbage=2,2,1,2,2\nafter\n");
}

TEST_F(GuestRunTest, GuestDyingInTheMiddleOfARequestEndsTheRun) {
  // The host is waiting for a key on its (open, silent) standard input when the guest dies.
  EXPECT_EQ(Run({"die-in-request"}), 0);
  // The machine serves the next guest normally.
  EXPECT_EQ(Run({"print:next\n"}), 0);
  EXPECT_EQ(out_.ReadAvailable(), "next\n");
}

TEST_F(GuestRunTest, RunEndsWhenTheChildExitsWhateverItsDescendantsHold) {
  EXPECT_EQ(Run({"hold-connection", "print:done\n"}), 0);
  EXPECT_EQ(out_.ReadAvailable(), "done\n");
}

TEST_F(GuestRunTest, GuestsChildUsesTheSameMachine) {
  EXPECT_EQ(Run({"child:print:from child\n+alloc:10", "print:parent\n"}), 0);
  EXPECT_EQ(out_.ReadAvailable(), "from child\nchild=0\nparent\n");
}

TEST_F(GuestRunTest, GuestsFailedStartsGiveDosErrorCodes) {
  const std::string data = TempFile("data", 0644);
  EXPECT_EQ(Run({"run:/nonexistent", "run:" + data}), 0);
  EXPECT_EQ(out_.ReadAvailable(), "run=2\nrun=5\n");
}

TEST_F(GuestRunTest, EndedInputHangsUpTheGuest) {
  in_.write_end.Reset();
  EXPECT_EQ(Run({"catch-hup", "read", "check", "hup?"}), 0);
  EXPECT_EQ(out_.ReadAvailable(), "key=011B\ncheck=none\nhup=2\n");
}

TEST_F(GuestRunTest, HangUpGoesToTheGuestThatAsked) {
  in_.write_end.Reset();
  // The grandchild asks and gets SIGHUP; its parent, waiting for it, does not.
  EXPECT_EQ(Run({"child:catch-hup+read+hup?", "print:parent\n"}), 0);
  EXPECT_EQ(out_.ReadAvailable(), "key=011B\nhup=1\nchild=0\nparent\n");
}

TEST_F(GuestRunTest, GrandchildDyingInARequestDoesNotHoldUpItsParent) {
  EXPECT_EQ(Run({"child:die-in-request", "print:parent\n"}), 0);
  EXPECT_EQ(out_.ReadAvailable(), "child=0\nparent\n");
}

TEST_F(GuestRunTest, TerminalSignalsGoToTheChildNotTheHost) {
  struct sigaction before;
  sigaction(SIGINT, nullptr, &before);
  EXPECT_EQ(Run({"sigint-parent", "print:alive\n"}), 0);
  EXPECT_EQ(out_.ReadAvailable(), "alive\n");
  struct sigaction after;
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);  // taken back after the run
}

TEST_F(GuestRunTest, HostEndSignalEndsTheChildAndTheRun) {
  EXPECT_EQ(Run({"end-host"}), 0);
  EXPECT_EQ(machine_->end_signal(), SIGTERM);
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&mask, SIGTERM));  // the host's mask is back as it was
  EXPECT_EQ(Run({"print:again\n"}), 0);
  EXPECT_FALSE(machine_->end_signal().has_value());
}

TEST_F(GuestRunTest, ChildThatOutlivesTheEndSignalIsKilled) {
  // The child shrugs off the SIGHUP it is handed; the host kills it after its grace period.
  EXPECT_EQ(Run({"catch-hup", "end-host:" + std::to_string(SIGHUP)}), 0);
  EXPECT_EQ(machine_->end_signal(), SIGHUP);
  EXPECT_EQ(machine_->child_pid(), -1);
}

// FromEnvironment accepts only a SOCK_SEQPACKET socket and a memfd of the machine's size.
class FromEnvironmentTest : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("KASE_MACHINE"); }
  void Set(int socket_fd, int memory_fd) {
    setenv("KASE_MACHINE", (std::to_string(socket_fd) + "," + std::to_string(memory_fd)).c_str(),
           1);
  }
};

TEST_F(FromEnvironmentTest, ValidatesTheDescriptors) {
  unsetenv("KASE_MACHINE");
  EXPECT_FALSE(GuestConnection::FromEnvironment().has_value());

  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
  UniqueFd host(pair[0]), guest(pair[1]);
  int stream_pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, stream_pair), 0);
  UniqueFd stream_a(stream_pair[0]), stream_b(stream_pair[1]);
  std::optional<SharedMemory> memory = SharedMemory::Create();
  ASSERT_TRUE(memory.has_value());
  UniqueFd small(memfd_create("small", MFD_CLOEXEC));
  ASSERT_EQ(ftruncate(small.get(), 0x100000), 0);
  testing::Pipe pipe;
  // A file of the right size on tmpfs is shared memory but not a memfd.
  char tmpfs_name[] = "/dev/shm/notmemfdXXXXXX";
  UniqueFd tmpfs_file(mkstemp(tmpfs_name));
  ASSERT_TRUE(tmpfs_file.valid());
  unlink(tmpfs_name);
  ASSERT_EQ(ftruncate(tmpfs_file.get(), kMemorySize), 0);

  Set(stream_a.get(), memory->fd());
  EXPECT_FALSE(GuestConnection::FromEnvironment().has_value());
  Set(guest.get(), small.get());
  EXPECT_FALSE(GuestConnection::FromEnvironment().has_value());
  Set(guest.get(), pipe.read_end.get());
  EXPECT_FALSE(GuestConnection::FromEnvironment().has_value());
  Set(guest.get(), tmpfs_file.get());
  EXPECT_FALSE(GuestConnection::FromEnvironment().has_value());
  setenv("KASE_MACHINE", "x,y", 1);
  EXPECT_FALSE(GuestConnection::FromEnvironment().has_value());

  Set(guest.get(), memory->fd());
  std::optional<GuestConnection> connection = GuestConnection::FromEnvironment();
  ASSERT_TRUE(connection.has_value());
  // Kept inheritable for the guest's own children.
  EXPECT_EQ(fcntl(guest.get(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(fcntl(memory->fd(), F_GETFD) & FD_CLOEXEC, 0);
  // Same memory on both sides.
  connection->memory().Write8(0xB800, 0, 'Q');
  EXPECT_EQ(memory->bytes()[0xB8000], 'Q');

  // A connection whose host has gone is not a working one.
  host.Reset();
  EXPECT_FALSE(GuestConnection::FromEnvironment().has_value());
  EXPECT_FALSE(connection->Interrupt(0x10, Registers{}).has_value());
}

}  // namespace
}  // namespace machine
