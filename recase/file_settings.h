#pragma once
// The settings each file is re-cased with. KASE.CFG (its class modes) and `words` (the
// dictionary) are each looked for beside the code: in the file's folder, then in each folder
// above it, the nearest winning; then where kase looks. A file named on the command line
// (--config, --words) wins over both. Each settings file is read once however many files use
// it, and each folder is looked up once.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "casing/dictionary/word_lists.h"
#include "recase/recase_text.h"
#include "recase/settings.h"

namespace recase {

// What one file is re-cased with, or why it cannot be.
struct FileSettings {
  const RecaseSettings* settings = nullptr;  // null when `error` says why there are none
  std::string config_path;                   // the KASE.CFG used; empty: none (the defaults)
  std::string words_path;  // the dictionary used; empty: none needed (no class in mode D)
  std::string error;
};

class SettingsForFiles {
 public:
  // `base` gives the code page and compiler mode; the class modes and words come from the files.
  SettingsForFiles(const RecaseSettings& base, std::string path_variable, std::string own_directory,
                   std::string personal_directory);
  SettingsForFiles(const SettingsForFiles&) = delete;
  SettingsForFiles& operator=(const SettingsForFiles&) = delete;

  // Names the file every file takes its class modes (or dictionary) from. Empty when it could
  // be read, else "PATH: reason".
  std::string NameConfig(const std::string& path);
  std::string NameWords(const std::string& path);

  // The settings of a file in `folder` (absolute). The settings stay while this object lives.
  FileSettings ForFolder(const std::string& folder);

 private:
  struct Loaded {
    kase::ClassModeTable modes = kase::kInitialClassModes;
    std::unique_ptr<kase::WordLists> words;
    std::string error;  // "PATH: reason" when it could not be read
  };
  const Loaded& Config(const std::string& path);
  const Loaded& Words(const std::string& path);

  RecaseSettings base_;
  std::string path_variable_;
  std::string own_directory_;
  std::string personal_directory_;
  std::optional<std::string> named_config_;
  std::optional<std::string> named_words_;
  FolderLookups lookups_;
  std::map<std::string, Loaded> configs_;
  std::map<std::string, Loaded> dictionaries_;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<RecaseSettings>> settings_;
};

}  // namespace recase
