#pragma once
// kase's main program and the resident part that its interrupt handlers share: it finds the IDE,
// reads the settings and the dictionary, installs the handlers, runs the IDE and takes
// everything down again in the reverse order.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kase/cpu_frame.h"
#include "kase/dictionary/word_file.h"
#include "kase/dictionary/word_lists.h"
#include "kase/file_system.h"
#include "kase/launcher/video_substitution.h"
#include "kase/pc_services.h"
#include "kase/recase/ide_services.h"
#include "kase/shared_state.h"
#include "kase/text.h"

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
  // The code segment at whose fixed offsets kase's handlers are reached.
  virtual uint16_t CodeSegment() = 0;
  // Runs the program at `path` with the command tail `tail`, both whole, and waits for it: 0
  // when it ran, otherwise the DOS error code of the failed start.
  virtual uint16_t RunProgram(std::string_view path, std::string_view tail) = 0;
};

// Everything of kase that lives on while the IDE runs, reached by the handlers.
class KaseProgram {
 public:
  explicit KaseProgram(LauncherPlatform& platform) : platform_(platform) {}

  // The main program; returns the exit code. `arguments` are the process's arguments.
  int Run(std::span<const std::string> arguments);

  // The handlers, installed at the fixed offsets of the code segment.
  void KeyboardHook(CpuFrame& caller);
  void RecaseLine(CpuFrame& caller);
  void SetWatchRef(CpuFrame& caller);
  void SetMarkValue(CpuFrame& caller);
  void VideoHook(CpuFrame& caller);

  KaseState& state() { return state_; }
  WordLists& words() { return words_; }

 private:
  struct SavedVectors {
    FarAddress keyboard, recase_line, set_watch_ref, set_mark_value;
  };
  FarAddress HandlerAddress(uint16_t offset) { return {platform_.CodeSegment(), offset}; }
  void InstallHandlers();
  void RestoreHandlers();

  LauncherPlatform& platform_;
  KaseState state_;
  WordLists words_;
  WordFile words_file_;
  std::string ide_path_;
  std::string ide_command_line_;
  bool resident_already_ = false;
  SavedVectors saved_vectors_;
  uint16_t exec_error_ = 0;
  IdeServiceState services_;
  std::optional<VideoSubstitution> video_;
};

}  // namespace kase
