#include "recase/file_settings.h"

#include <algorithm>

namespace recase {

namespace {

bool NeedsWords(const kase::ClassModeTable& modes) {
  return std::any_of(modes.begin() + 1, modes.end(),
                     [](kase::CaseMode mode) { return mode == kase::CaseMode::kDictionary; });
}

}  // namespace

SettingsForFiles::SettingsForFiles(const RecaseSettings& base, std::string path_variable,
                                   std::string own_directory, std::string personal_directory)
    : base_(base),
      path_variable_(std::move(path_variable)),
      own_directory_(std::move(own_directory)),
      personal_directory_(std::move(personal_directory)) {}

const SettingsForFiles::Loaded& SettingsForFiles::Config(const std::string& path) {
  auto [it, inserted] = configs_.try_emplace(path);
  if (inserted) {
    if (std::string error = LoadClassModes(path, it->second.modes); !error.empty())
      it->second.error = path + ": " + error;
  }
  return it->second;
}

const SettingsForFiles::Loaded& SettingsForFiles::Words(const std::string& path) {
  auto [it, inserted] = dictionaries_.try_emplace(path);
  if (inserted) {
    it->second.words = std::make_unique<kase::WordLists>();
    if (std::string error = LoadDictionary(path, *it->second.words); !error.empty()) {
      it->second.words->ReleaseWordLists();
      it->second.error = path + ": " + error;
    }
  }
  return it->second;
}

std::string SettingsForFiles::NameConfig(const std::string& path) {
  named_config_ = path;
  return Config(path).error;
}

std::string SettingsForFiles::NameWords(const std::string& path) {
  named_words_ = path;
  return Words(path).error;
}

FileSettings SettingsForFiles::ForFolder(const std::string& folder) {
  FileSettings result;
  std::optional<std::string> config = named_config_;
  if (!config)
    config = FindNearestSettingsFile("KASE.CFG", folder, path_variable_, own_directory_,
                                     personal_directory_, &lookups_);
  kase::ClassModeTable modes = kase::kInitialClassModes;
  if (config) {
    result.config_path = *config;
    const Loaded& loaded = Config(*config);
    if (!loaded.error.empty()) {
      result.error = loaded.error;
      return result;
    }
    modes = loaded.modes;
  }
  std::optional<std::string> words = named_words_;
  if (!words && NeedsWords(modes))
    words = FindNearestSettingsFile("words", folder, path_variable_, own_directory_,
                                    personal_directory_, &lookups_);
  if (!words && NeedsWords(modes)) {
    result.error =
        "no dictionary: \"words\" is not in the file's folder or above it, in the current "
        "directory, on PATH, beside recase or in the user's own folder (name one with --words "
        "FILE)";
    return result;
  }
  if (words) {
    result.words_path = *words;
    const Loaded& loaded = Words(*words);
    if (!loaded.error.empty()) {
      result.error = loaded.error;
      return result;
    }
  }
  std::unique_ptr<RecaseSettings>& settings = settings_[{result.config_path, result.words_path}];
  if (settings == nullptr) {
    settings = std::make_unique<RecaseSettings>(base_);
    settings->class_modes = modes;
    settings->words = words ? dictionaries_[*words].words.get() : nullptr;
  }
  result.settings = settings.get();
  return result;
}

}  // namespace recase
