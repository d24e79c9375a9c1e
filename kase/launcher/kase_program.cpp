#include "kase/launcher/kase_program.h"

#include "kase/dictionary/word_file.h"
#include "kase/handler_offsets.h"
#include "kase/keyboard/auto_save.h"
#include "kase/keyboard/keyboard_hook.h"
#include "kase/keyboard/word_popup.h"
#include "kase/launcher/configuration.h"
#include "kase/search_path.h"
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

int KaseProgram::Run(std::span<const std::string> arguments) {
  Console& console = platform_.console();
  FileSystem& files = platform_.files();
  PcServices& pc = platform_.pc();

  WriteLine(console, kBanner);
  std::string search_path = BuildSearchPath(platform_.PathValue(), platform_.OwnProgramPath());
  ide_path_ = FindOnSearchPath("bp.xxx", search_path, files);
  if (ide_path_.empty()) {
    WriteLine(console, "Can't locate \"BP.XXX\".");
    return 3;
  }
  ConfigurationResult configuration =
      ReadConfiguration(files, search_path, arguments, state_, console);
  if (configuration.exit_code != 0) return configuration.exit_code;
  ide_command_line_ = configuration.ide_command_line;

  resident_already_ = pc.GetVector(kKeyboardInterrupt).offset == kKeyboardHookOffset;
  if (!resident_already_) {
    LoadWordsResult loaded =
        LoadWords(files, FindOnSearchPath("words", search_path, files), words_, console);
    if (loaded.exit_code != 0) return loaded.exit_code;
    words_file_ = WordFile{loaded.words_path, loaded.stamp};
    ReportWordCount(words_, console);
    InstallHandlers();
  }

  exec_error_ = platform_.RunProgram(ide_path_, ide_command_line_);
  if (exec_error_ != 0)
    WriteLine(console,
              (Text("Can't start \"") + ide_path_ + "\". ErrorNo: " + Decimal(exec_error_)).view());

  if (!resident_already_) {
    RestoreHandlers();
    if (exec_error_ == 0) ReportWordCount(words_, console);
    words_.ReleaseWordLists();
  }
  return 0;
}

void KaseProgram::InstallHandlers() {
  PcServices& pc = platform_.pc();
  auto install = [&](uint8_t number, uint16_t offset, FarAddress& saved) {
    saved = pc.GetVector(number);
    pc.SetVector(number, HandlerAddress(offset));
  };
  install(kKeyboardInterrupt, kKeyboardHookOffset, saved_vectors_.keyboard);
  install(kRecaseLineInterrupt, kRecaseLineOffset, saved_vectors_.recase_line);
  install(kSetWatchRefInterrupt, kSetWatchRefOffset, saved_vectors_.set_watch_ref);
  install(kSetMarkValueInterrupt, kSetMarkValueOffset, saved_vectors_.set_mark_value);
  if (state_.video_subst_on) {
    video_.emplace(pc, platform_.console(), state_.video_subst_mode,
                   HandlerAddress(kVideoHookOffset));
    video_->EnterSubstMode();
  }
}

void KaseProgram::RestoreHandlers() {
  PcServices& pc = platform_.pc();
  // The video hook goes first, then the others in the reverse order of installation.
  if (video_) video_->LeaveSubstMode();
  pc.SetVector(kSetMarkValueInterrupt, saved_vectors_.set_mark_value);
  pc.SetVector(kSetWatchRefInterrupt, saved_vectors_.set_watch_ref);
  pc.SetVector(kRecaseLineInterrupt, saved_vectors_.recase_line);
  pc.SetVector(kKeyboardInterrupt, saved_vectors_.keyboard);
}

void KaseProgram::KeyboardHook(CpuFrame& caller) {
  PopupContext popup{platform_.pc(), platform_.console(), state_.shared,
                     words_,         platform_.files(),   words_file_};
  HookCalls calls(platform_.pc(), saved_vectors_.keyboard, popup);
  WatchKeyboardCall(caller, state_.shared, calls);
}

void KaseProgram::RecaseLine(CpuFrame& caller) {
  ServeRecaseLine(caller, platform_.pc().memory(), state_.shared, state_.class_modes, words_,
                    services_);
}

void KaseProgram::SetWatchRef(CpuFrame& caller) {
  ServeSetWatchRef(caller, platform_.pc().memory(), services_);
}

void KaseProgram::SetMarkValue(CpuFrame& caller) {
  ServeSetMarkValue(caller, services_);
}

void KaseProgram::VideoHook(CpuFrame& caller) {
  if (video_) video_->VideoHook(caller);
}

}  // namespace kase
