#include "kase/video/video_substitution.h"

#include "kase/handler_offsets.h"
#include "kase/pc_calls.h"

namespace kase {

namespace {

uint16_t Columns(PcMemory& memory) {
  return memory.Read16(bios::kDataSegment, bios::kColumns);
}

}  // namespace

CpuFrame ModeRequest(int16_t mode, const CpuFrame& base) {
  CpuFrame request = base;
  if (mode >= 256 || mode < 0) {
    request.ax = 0x4F02;
    request.bx = static_cast<uint16_t>(mode) | 0x8000;
  } else {
    request.ax = static_cast<uint16_t>(mode) | 0x0080;
  }
  return request;
}

uint16_t VideoSubstitution::ReadCursorPos() {
  PcMemory& memory = pc_.memory();
  uint16_t column = memory.Read8(bios::kDataSegment, bios::kCursorColumn);
  uint16_t row = memory.Read8(bios::kDataSegment, bios::kCursorRow);
  return static_cast<uint16_t>(column + Columns(memory) * row);
}

void VideoSubstitution::PlaceCursor(uint16_t position) {
  uint16_t columns = Columns(pc_.memory());
  // No text mode has 0 columns; with no geometry to go by the cursor stays where it is.
  if (columns == 0) return;
  SetCursorPosition(
      pc_, static_cast<uint16_t>((position / columns & 0xFF) << 8 | (position % columns & 0xFF)));
}

void VideoSubstitution::EnterSubstMode() {
  uint16_t position = ReadCursorPos();
  SetVideoMode(pc_, ModeRequest(mode_));
  PlaceCursor(position);
  saved_video_vector_ = pc_.GetVector(kVideoInterrupt);
  pc_.SetVector(kVideoInterrupt, hook_);
}

void VideoSubstitution::LeaveSubstMode() {
  pc_.SetVector(kVideoInterrupt, saved_video_vector_);
  uint16_t position = ReadCursorPos();
  SetVideoMode(pc_, ModeRequest(0x03));  // text mode 3, keeping the screen
  PlaceCursor(position);
  PcMemory& memory = pc_.memory();
  uint8_t row = memory.Read8(bios::kDataSegment, bios::kCursorRow);
  uint8_t last_row = memory.Read8(bios::kDataSegment, bios::kRowsMinusOne);
  if (row > last_row) {
    PlaceCursor(static_cast<uint16_t>(Columns(memory) * last_row));
    WriteLine(console_, "");
  }
}

void VideoSubstitution::VideoHook(CpuFrame& caller) {
  bool reposition = false;
  uint16_t position = 0;
  CpuFrame request = caller;
  if (caller.ax == 0x0003) {
    if (first_mode_set_) {
      first_mode_set_ = false;
      subst_caller_ = caller.cs;
    }
    if (caller.cs == subst_caller_) {
      reposition = true;
      position = ReadCursorPos();
      request = ModeRequest(mode_, caller);
    }
  }
  pc_.CallHandler(saved_video_vector_, request);
  // Everything the previous handler returned goes back, except the caller's own return address
  // and stack.
  request.cs = caller.cs;
  request.ip = caller.ip;
  request.ss = caller.ss;
  request.sp = caller.sp;
  caller = request;
  if (reposition) PlaceCursor(position);
}

}  // namespace kase
