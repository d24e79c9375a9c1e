#pragma once
// The launcher's platform in its two forms: hosting a machine of its own, or running as a guest
// on the machine of a copy of kase that is already active.

#include <cstdint>
#include <functional>
#include <string>

#include "kase/launcher/kase_program.h"
#include "kase/platform/dos_file_system.h"
#include "kase/platform/machine_pc.h"

namespace kase {

// kase's code segment on its machine; the handlers sit at fixed offsets in it.
inline constexpr uint16_t kKaseCodeSegment = 0xD000;

// What both forms share: the DOS view of the host's files, of PATH and of kase's own path.
class DosPlatform : public LauncherPlatform {
 public:
  FileSystem& files() override { return files_; }
  std::string PathValue() override;
  std::string OwnProgramPath() override;
  std::string PersonalFolder() override;
  uint16_t CodeSegment() override { return kKaseCodeSegment; }

 protected:
  DosFileSystem files_;
};

class HostPlatform : public DosPlatform {
 public:
  explicit HostPlatform(machine::Machine& machine)
      : machine_(machine), pc_(machine), console_(machine) {}

  // Puts the resident handlers at their addresses; the vectors are the program's to change.
  void RegisterHandlers(ResidentKase& resident);

  Console& console() override { return console_; }
  PcServices& pc() override { return pc_; }
  uint16_t RunProgram(std::string_view path, std::string_view tail) override;

 private:
  machine::Machine& machine_;
  HostPc pc_;
  HostConsole console_;
};

class GuestPlatform : public DosPlatform {
 public:
  explicit GuestPlatform(machine::GuestConnection& connection)
      : pc_(connection), console_(connection) {}

  Console& console() override { return console_; }
  PcServices& pc() override { return pc_; }
  uint16_t RunProgram(std::string_view path, std::string_view tail) override;

 private:
  GuestPc pc_;
  GuestConsole console_;
};

// Sees the machine that kase hosted once the main program has run (measurements).
using MachineObserver = std::function<void(const machine::Machine&)>;

// kase as a process: picks the platform, runs the main program, returns the exit code.
// `after_run` is called only when this process hosted the machine.
int RunKase(std::span<const std::string> arguments, const MachineObserver& after_run = {});

}  // namespace kase
