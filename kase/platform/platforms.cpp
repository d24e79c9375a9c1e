#include "kase/platform/platforms.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "kase/handler_offsets.h"
#include "kase/launcher/configuration.h"
#include "kase/platform/frame_conversion.h"
#include "machine/guest_process.h"
#include "machine/terminal_display.h"
#include "machine/terminal_input.h"

namespace kase {

namespace {

// DOS hands a program at most 126 characters of command tail.
constexpr std::size_t kMaxCommandTail = 126;

struct ProgramToRun {
  uint16_t dos_error = 0;
  std::string host_path;
  std::vector<std::string> args;
};

// The host file the DOS name maps to, and the command tail as the program's arguments.
ProgramToRun Prepare(const DosFileSystem& files, const Text& path, const Text& tail) {
  ProgramToRun run;
  machine::HostPath where = files.dos_files().Resolve(path.view());
  if (!where.ok()) {
    run.dos_error = where.dos_error;
    return run;
  }
  run.host_path = where.path;
  std::string cut(tail.view().substr(0, kMaxCommandTail));
  run.args = SplitArguments(std::vector<std::string>{cut});
  return run;
}

template <void (KaseProgram::*handler)(CpuFrame&)>
machine::Handler Bind(KaseProgram& program) {
  return [&program](machine::Registers& regs) {
    CpuFrame frame = ToFrame(regs);
    (program.*handler)(frame);
    regs = ToRegisters(frame);
  };
}

}  // namespace

void HostPlatform::RegisterHandlers(KaseProgram& program) {
  auto at = [](uint16_t offset) { return machine::FarPtr{kKaseCodeSegment, offset}; };
  machine_.RegisterHandler(at(kKeyboardHookOffset), Bind<&KaseProgram::KeyboardHook>(program));
  machine_.RegisterHandler(at(kRecaseLineOffset), Bind<&KaseProgram::RecaseLine>(program));
  machine_.RegisterHandler(at(kSetWatchRefOffset), Bind<&KaseProgram::SetWatchRef>(program));
  machine_.RegisterHandler(at(kSetMarkValueOffset), Bind<&KaseProgram::SetMarkValue>(program));
  machine_.RegisterHandler(at(kVideoHookOffset), Bind<&KaseProgram::VideoHook>(program));
}

std::string DosPlatform::PathValue() {
  const char* path = std::getenv("PATH");
  return machine::DosPathVariable(path == nullptr ? "" : path);
}

std::string DosPlatform::OwnProgramPath() {
  return machine::DosProgramPath().value_or("");
}

uint16_t HostPlatform::RunProgram(const Text& path, const Text& tail) {
  ProgramToRun run = Prepare(files_, path, tail);
  if (run.dos_error != 0) return run.dos_error;
  return machine_.RunGuest(run.host_path, run.args);
}

uint16_t GuestPlatform::RunProgram(const Text& path, const Text& tail) {
  ProgramToRun run = Prepare(files_, path, tail);
  if (run.dos_error != 0) return run.dos_error;
  return machine::RunChildAndWait(run.host_path, run.args);
}

int RunKase(std::span<const std::string> arguments, const MachineObserver& after_run) {
  if (std::optional<machine::GuestConnection> connection =
          machine::GuestConnection::FromEnvironment()) {
    // Another copy is active when the keyboard vector is its hook: run on its machine.
    GuestPc probe(*connection);
    if (probe.GetVector(kKeyboardInterrupt).offset == kKeyboardHookOffset) {
      GuestPlatform platform(*connection);
      KaseProgram program(platform);
      return program.Run(arguments);
    }
  }
  std::unique_ptr<machine::Machine> machine = machine::Machine::Create();
  if (machine == nullptr) {
    std::fputs("Can't create the machine.\r\n", stdout);
    return 5;
  }
  // Shows text memory on the terminal while the IDE runs; nullptr when stdout is no terminal.
  std::unique_ptr<machine::TerminalDisplay> display =
      machine::TerminalDisplay::Create(*machine, STDIN_FILENO, STDOUT_FILENO);
  // Without a display, a terminal on standard input still types in raw mode.
  std::unique_ptr<machine::RawTerminalInput> raw_input =
      display ? nullptr : machine::RawTerminalInput::Create(*machine, STDIN_FILENO);
  HostPlatform platform(*machine);
  auto program = std::make_unique<KaseProgram>(platform);
  platform.RegisterHandlers(*program);
  int exit_code = program->Run(arguments);
  if (after_run) after_run(*machine);
  if (std::optional<int> signal_number = machine->end_signal()) {
    // Ended from outside while the IDE ran: everything is restored, so end the way asked.
    program.reset();
    display.reset();
    raw_input.reset();
    machine.reset();
    std::fflush(stdout);
    ::signal(*signal_number, SIG_DFL);
    ::raise(*signal_number);
  }
  return exit_code;
}

}  // namespace kase
