#include "kase/platform/platforms.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "casing/search_path.h"
#include "kase/handler_offsets.h"
#include "kase/launcher/configuration.h"
#include "kase/platform/frame_conversion.h"
#include "machine/guest_process.h"
#include "machine/terminal_display.h"
#include "machine/terminal_input.h"

namespace kase {

namespace {

struct ProgramToRun {
  uint16_t dos_error = 0;
  std::string host_path;
  std::vector<std::string> args;
};

// The host file the DOS name maps to, and the command tail as the program's arguments. Both are
// used whole: a path or an argument cut short would name a different file.
ProgramToRun Prepare(const DosFileSystem& files, std::string_view path, std::string_view tail) {
  ProgramToRun run;
  machine::HostPath where = files.dos_files().Resolve(path);
  if (!where.ok()) {
    run.dos_error = where.dos_error;
    return run;
  }
  run.host_path = where.path;
  run.args = SplitArguments(std::vector<std::string>{std::string(tail)});
  return run;
}

template <void (ResidentKase::*handler)(CpuFrame&)>
machine::Handler Bind(ResidentKase& resident) {
  return [&resident](machine::Registers& regs) {
    CpuFrame frame = ToFrame(regs);
    try {
      (resident.*handler)(frame);
    } catch (const std::bad_alloc&) {
      // kase must not end under the running IDE: a call that ran out of memory returns the
      // caller's registers as they came.
      return;
    }
    regs = ToRegisters(frame);
  };
}

}  // namespace

void HostPlatform::RegisterHandlers(ResidentKase& resident) {
  auto at = [](uint16_t offset) { return machine::FarPtr{kKaseCodeSegment, offset}; };
  machine_.RegisterHandler(at(kKeyboardHookOffset), Bind<&ResidentKase::KeyboardHook>(resident));
  machine_.RegisterHandler(at(kRecaseLineOffset), Bind<&ResidentKase::RecaseLine>(resident));
  machine_.RegisterHandler(at(kSetWatchRefOffset), Bind<&ResidentKase::SetWatchRef>(resident));
  machine_.RegisterHandler(at(kSetMarkValueOffset), Bind<&ResidentKase::SetMarkValue>(resident));
  machine_.RegisterHandler(at(kVideoHookOffset), Bind<&ResidentKase::VideoHook>(resident));
}

std::string DosPlatform::PathValue() {
  const char* path = std::getenv("PATH");
  return machine::DosPathVariable(path == nullptr ? "" : path);
}

std::string DosPlatform::OwnProgramPath() {
  return machine::DosProgramPath().value_or("");
}

std::string DosPlatform::PersonalFolder() {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  return machine::DosFormOfHostPath(
      PersonalDataFolder(config_home == nullptr ? "" : config_home, home == nullptr ? "" : home));
}

uint16_t HostPlatform::RunProgram(std::string_view path, std::string_view tail) {
  ProgramToRun run = Prepare(files_, path, tail);
  if (run.dos_error != 0) return run.dos_error;
  return machine_.RunGuest(run.host_path, run.args);
}

uint16_t GuestPlatform::RunProgram(std::string_view path, std::string_view tail) {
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
  platform.RegisterHandlers(program->resident());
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
