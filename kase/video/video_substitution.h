#pragma once
// Runs the IDE in another video mode: the IDE's requests for the 80-column text mode 3 are
// replaced by a request for the configured mode, keeping the cursor's linear position and the
// screen's contents.

#include <cstdint>

#include "kase/cpu_frame.h"
#include "kase/pc_services.h"
#include "casing/text.h"

namespace kase {

// The request for `mode`, which never clears the screen: a VESA set-mode for 256 and above, a
// BIOS set-mode with bit 7 for the rest. A negative mode is a mode word with bit 15 set: it is
// sent as a VESA request, whose bit 15 already asks to keep the display memory.
CpuFrame ModeRequest(int16_t mode, const CpuFrame& base = CpuFrame());

class VideoSubstitution {
 public:
  VideoSubstitution(PcServices& pc, Console& console, int16_t mode, FarAddress hook)
      : pc_(pc), console_(console), mode_(mode), hook_(hook) {}

  void EnterSubstMode();
  void LeaveSubstMode();
  // The handler of interrupt 10h while the substitution is on.
  void VideoHook(CpuFrame& caller);

  FarAddress saved_video_vector() const { return saved_video_vector_; }
  bool first_mode_set() const { return first_mode_set_; }
  uint16_t subst_caller() const { return subst_caller_; }

 private:
  // row × columns + column of the cursor of page 0, from the BIOS data area.
  uint16_t ReadCursorPos();
  void PlaceCursor(uint16_t position);

  PcServices& pc_;
  Console& console_;
  int16_t mode_;
  FarAddress hook_;
  FarAddress saved_video_vector_;
  bool first_mode_set_ = true;
  uint16_t subst_caller_ = 0;
};

}  // namespace kase
