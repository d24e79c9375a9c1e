#include "kase/launcher/kase_program.h"

#include "casing/dictionary/word_file.h"
#include "casing/search_path.h"
#include "kase/handler_offsets.h"
#include "kase/launcher/configuration.h"

namespace kase {

int KaseProgram::Run(std::span<const std::string> arguments) {
  Console& console = platform_.console();
  FileSystem& files = platform_.files();
  PcServices& pc = platform_.pc();

  WriteLine(console, kBanner);
  // An installed kase finds its data folder last, after the current directory, PATH and its own;
  // KASE.CFG and words are looked for in the user's own folder just before it.
  const std::string own_program = platform_.OwnProgramPath();
  const std::string personal_folder = platform_.PersonalFolder();
  const std::string search_root = BuildSearchPath(platform_.PathValue(), own_program);
  ide_path_ =
      FindOnSearchPath("bp.xxx", AppendInstalledDataFolder(search_root, own_program), files);
  const std::string search_path =
      AppendInstalledDataFolder(AppendFolder(search_root, personal_folder), own_program);
  if (ide_path_.empty()) {
    WriteLine(console, "Can't locate \"BP.XXX\".");
    return 3;
  }
  ConfigurationResult configuration =
      ReadConfiguration(files, search_path, arguments, resident_.state(), console);
  if (configuration.exit_code != 0) return configuration.exit_code;
  ide_command_line_ = configuration.ide_command_line;

  resident_already_ = pc.GetVector(kKeyboardInterrupt).offset == kKeyboardHookOffset;
  if (!resident_already_) {
    LoadWordsResult loaded =
        LoadWords(files, FindOnSearchPath("words", search_path, files), resident_.words(), console);
    if (loaded.exit_code != 0) return loaded.exit_code;
    resident_.words_file() =
        WordFile{loaded.words_path, loaded.stamp,
                 PersonalWordsInstead(loaded.words_path, own_program, personal_folder)};
    ReportWordCount(resident_.words(), console);
    resident_.InstallHandlers();
  }

  exec_error_ = platform_.RunProgram(ide_path_, ide_command_line_);
  if (exec_error_ != 0)
    WriteLine(console,
              (Text("Can't start \"") + ide_path_ + "\". ErrorNo: " + Decimal(exec_error_)).view());

  if (!resident_already_) {
    resident_.RemoveHandlers();
    if (exec_error_ == 0) ReportWordCount(resident_.words(), console);
    resident_.words().ReleaseWordLists();
  }
  return 0;
}

}  // namespace kase
