#pragma once
// kase's main program: it finds the IDE, reads the settings and the dictionary, installs the
// resident handlers, runs the IDE and takes everything down again in the reverse order.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "casing/file_system.h"
#include "casing/text.h"
#include "kase/pc_services.h"
#include "kase/resident/resident_kase.h"

namespace kase {

inline constexpr std::string_view kBanner = "Casewright  Version 3.8";

// What the main program needs of the platform besides the PC itself.
class LauncherPlatform {
 public:
  virtual ~LauncherPlatform() = default;
  virtual Console& console() = 0;
  virtual FileSystem& files() = 0;
  virtual PcServices& pc() = 0;
  // The PATH variable and kase's own program path, in their DOS forms.
  virtual std::string PathValue() = 0;
  virtual std::string OwnProgramPath() = 0;
  // The user's own folder for words and KASE.CFG (PersonalDataFolder) in DOS form; empty when
  // there is none.
  virtual std::string PersonalFolder() = 0;
  // The code segment at whose fixed offsets kase's handlers are reached.
  virtual uint16_t CodeSegment() = 0;
  // Runs the program at `path` with the command tail `tail`, both whole, and waits for it: 0
  // when it ran, otherwise the DOS error code of the failed start.
  virtual uint16_t RunProgram(std::string_view path, std::string_view tail) = 0;
};

class KaseProgram {
 public:
  explicit KaseProgram(LauncherPlatform& platform)
      : platform_(platform),
        resident_(platform.pc(), platform.console(), platform.files(), platform.CodeSegment()) {}

  // The main program; returns the exit code. `arguments` are the process's arguments.
  int Run(std::span<const std::string> arguments);

  // The part that lives on while the IDE runs; the platform reaches its handlers.
  ResidentKase& resident() { return resident_; }

 private:
  LauncherPlatform& platform_;
  ResidentKase resident_;
  std::string ide_path_;
  std::string ide_command_line_;
  bool resident_already_ = false;
  uint16_t exec_error_ = 0;
};

}  // namespace kase
