#include "kase/resident/resident_kase.h"

#include "kase/handler_offsets.h"
#include "kase/keyboard/auto_save.h"
#include "kase/keyboard/keyboard_hook.h"
#include "kase/keyboard/word_popup.h"
#include "kase/pc_calls.h"

namespace kase {

namespace {

// The keyboard hook's calls, made on the PC: the previous service through its saved vector,
// the clock and the keyboard through their interrupts, so nested calls pass the hook again.
class HookCalls : public KeyboardHookCalls, public AutoSaveCalls {
 public:
  HookCalls(PcServices& pc, FarAddress previous, PopupContext popup)
      : pc_(pc), previous_(previous), popup_(popup) {}

  void CallPrevious(CpuFrame& request) override { pc_.CallHandler(previous_, request); }
  uint32_t ReadTicks() override { return kase::ReadTicks(pc_); }
  void RunWordPopup() override { kase::RunWordPopup(popup_); }
  void TryAutoSave() override { kase::TryAutoSave(popup_.state, *this); }
  uint8_t KeyboardFlags() override {
    return pc_.memory().Read8(bios::kDataSegment, bios::kKeyboardFlags);
  }
  void StoreKey(KeyCode key) override { kase::StoreKey(pc_, key); }

 private:
  PcServices& pc_;
  FarAddress previous_;
  PopupContext popup_;
};

}  // namespace

void ResidentKase::InstallHandlers() {
  auto install = [&](uint8_t number, uint16_t offset, FarAddress& saved) {
    saved = pc_.GetVector(number);
    pc_.SetVector(number, HandlerAddress(offset));
  };
  install(kKeyboardInterrupt, kKeyboardHookOffset, saved_vectors_.keyboard);
  install(kRecaseLineInterrupt, kRecaseLineOffset, saved_vectors_.recase_line);
  install(kSetWatchRefInterrupt, kSetWatchRefOffset, saved_vectors_.set_watch_ref);
  install(kSetMarkValueInterrupt, kSetMarkValueOffset, saved_vectors_.set_mark_value);
  if (state_.video_subst_on) {
    video_.emplace(pc_, console_, state_.video_subst_mode, HandlerAddress(kVideoHookOffset));
    video_->EnterSubstMode();
  }
}

void ResidentKase::RemoveHandlers() {
  // The video hook goes first, then the others in the reverse order of installation.
  if (video_) video_->LeaveSubstMode();
  pc_.SetVector(kSetMarkValueInterrupt, saved_vectors_.set_mark_value);
  pc_.SetVector(kSetWatchRefInterrupt, saved_vectors_.set_watch_ref);
  pc_.SetVector(kRecaseLineInterrupt, saved_vectors_.recase_line);
  pc_.SetVector(kKeyboardInterrupt, saved_vectors_.keyboard);
}

void ResidentKase::KeyboardHook(CpuFrame& caller) {
  PopupContext popup{pc_, console_, state_.shared, words_, files_, words_file_};
  HookCalls calls(pc_, saved_vectors_.keyboard, popup);
  WatchKeyboardCall(caller, state_.shared, calls);
}

void ResidentKase::RecaseLine(CpuFrame& caller) {
  ServeRecaseLine(caller, pc_.memory(), state_.shared, state_.class_modes, words_, services_);
}

void ResidentKase::SetWatchRef(CpuFrame& caller) {
  ServeSetWatchRef(caller, pc_.memory(), services_);
}

void ResidentKase::SetMarkValue(CpuFrame& caller) {
  ServeSetMarkValue(caller, services_);
}

void ResidentKase::VideoHook(CpuFrame& caller) {
  if (video_) video_->VideoHook(caller);
}

}  // namespace kase
