#pragma once
// What of kase stays resident while the IDE runs: the settings, the dictionary and the five
// interrupt handlers the IDE reaches. Each handler takes the caller's saved registers and
// changes them to give its results back; the platform puts them at their fixed offsets.
//
//   KeyboardHook  16h  every key the IDE reads or checks; the word popup; auto-save
//   RecaseLine    65h  re-cases the line the IDE hands over
//   SetWatchRef   66h  where the IDE's watched value lies
//   SetMarkValue  68h  the value it is compared with
//   VideoHook     10h  the substitute video mode (only with VIDEOSUBST)

#include <cstdint>
#include <optional>

#include "kase/cpu_frame.h"
#include "casing/dictionary/word_file.h"
#include "casing/dictionary/word_lists.h"
#include "casing/file_system.h"
#include "kase/pc_services.h"
#include "kase/engine/ide_services.h"
#include "kase/shared_state.h"
#include "casing/text.h"
#include "kase/video/video_substitution.h"

namespace kase {

class ResidentKase {
 public:
  ResidentKase(PcServices& pc, Console& console, FileSystem& files, uint16_t code_segment)
      : pc_(pc), console_(console), files_(files), code_segment_(code_segment) {}

  KaseState& state() { return state_; }
  WordLists& words() { return words_; }
  WordFile& words_file() { return words_file_; }

  // Saves and replaces the vectors 16h, 65h, 66h and 68h in this order, then, with VIDEOSUBST,
  // sets the substitute mode and hooks 10h.
  void InstallHandlers();
  // The reverse: the video hook first, then 68h, 66h, 65h and 16h.
  void RemoveHandlers();

  void KeyboardHook(CpuFrame& caller);
  void RecaseLine(CpuFrame& caller);
  void SetWatchRef(CpuFrame& caller);
  void SetMarkValue(CpuFrame& caller);
  void VideoHook(CpuFrame& caller);

 private:
  struct SavedVectors {
    FarAddress keyboard, recase_line, set_watch_ref, set_mark_value;
  };
  FarAddress HandlerAddress(uint16_t offset) const { return {code_segment_, offset}; }

  PcServices& pc_;
  Console& console_;
  FileSystem& files_;
  uint16_t code_segment_;
  KaseState state_;
  WordLists words_;
  WordFile words_file_;
  SavedVectors saved_vectors_;
  IdeServiceState services_;
  std::optional<VideoSubstitution> video_;
};

}  // namespace kase
