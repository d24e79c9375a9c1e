#include "recase/lsp/recase_engine_adapter.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "casing/dictionary/word_file.h"
#include "files/paths.h"
#include "pascal/pascal_tokenizer.h"
#include "recase/host_files.h"
#include "recase/settings.h"

namespace recase::lsp {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Quoted(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

// The list entry equal to `word` without regard to case, or null.
const kase::WordItem* Lookup(const kase::WordLists& words, std::string_view word) {
  kase::WordItem* probe = kase::NewWordItem(word);
  if (probe == nullptr) return nullptr;
  const kase::WordList& list = words[static_cast<int>(word.size())];
  kase::FindResult found = kase::FindWord(list, probe);
  kase::FreeWordItem(probe);
  return found.found ? kase::WordAt(list, found.position) : nullptr;
}

}  // namespace

std::string PathOfFileUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.substr(0, kScheme.size()) != kScheme)
    return uri.find("://") == uri.npos ? std::string(uri) : "";
  uri.remove_prefix(kScheme.size());
  uri.remove_prefix(std::min(uri.find('/'), uri.size()));  // an authority such as "localhost"
  std::string path;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] == '%' && i + 2 < uri.size() && HexValue(uri[i + 1]) >= 0 &&
        HexValue(uri[i + 2]) >= 0) {
      path += static_cast<char>(HexValue(uri[i + 1]) * 16 + HexValue(uri[i + 2]));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  return path;
}

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

RecaseEngineAdapter::RecaseEngineAdapter(const kase::ClassModeTable& modes,
                                         std::unique_ptr<kase::WordLists> words,
                                         std::string words_path,
                                         std::optional<FileStamp> words_stamp, bool words_usable,
                                         std::string personal_words_path)
    : words_path_(std::move(words_path)),
      personal_words_path_(std::move(personal_words_path)),
      words_stamp_(words_stamp),
      words_usable_(words_usable) {
  settings_.class_modes = modes;
  UseWords(std::move(words));
}

void RecaseEngineAdapter::UseWords(std::unique_ptr<kase::WordLists> words) {
  words_ = std::move(words);
  settings_.words = words_.get();
  // The recaser keeps its own copy of the settings, so it is made anew for the new lists.
  recaser_ = std::make_unique<TextRecaser>(settings_);
}

// 0 is the start of a text; any other state is 1 + its fields packed into bits.
LineState RecaseEngineAdapter::Encode(const pascal::LexState& state) const {
  if (state == recaser_->StartState()) return 0;
  return 1 + (static_cast<uint64_t>(state.comment) | uint64_t{state.in_asm} << 2 |
              uint64_t{state.nested_comments} << 3 | uint64_t{state.follows_mode} << 4 |
              uint64_t{state.depth} << 5);
}

pascal::LexState RecaseEngineAdapter::Decode(LineState state) const {
  if (state == 0) return recaser_->StartState();
  const uint64_t bits = state - 1;
  pascal::LexState lex;
  lex.comment = static_cast<pascal::OpenComment>(bits & 3);
  lex.in_asm = (bits >> 2 & 1) != 0;
  lex.nested_comments = (bits >> 3 & 1) != 0;
  lex.follows_mode = (bits >> 4 & 1) != 0;
  lex.depth = static_cast<uint32_t>(bits >> 5);
  return lex;
}

LineState RecaseEngineAdapter::RecaseLine(std::string& line, LineState state) {
  std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(line.data()), line.size());
  return Encode(recaser_->RecaseLine(bytes, Decode(state)));
}

LineState RecaseEngineAdapter::NextLineState(std::string_view line, LineState state) {
  classes_.resize(line.size());
  return Encode(pascal::TokenizeLine(line, Decode(state), classes_, settings_.reserved_words));
}

std::vector<std::pair<std::size_t, std::size_t>> RecaseEngineAdapter::KeptRanges(
    std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  if (!settings_.keep_visible_spellings) return ranges;
  for (const KeptSpan& span : FindKeptSpellings(text, settings_.reserved_words, settings_.mode))
    ranges.emplace_back(span.begin, span.end);
  return ranges;
}

std::vector<std::pair<std::size_t, std::size_t>> RecaseEngineAdapter::IdentifierRanges(
    std::string_view line, LineState state) {
  class Identifiers : public pascal::TokenSink {
   public:
    explicit Identifiers(std::string_view line) : line_(line) {}
    void Add(const pascal::Token& token) override {
      if (token.syntax_class != pascal::SyntaxClass::kIdentifier) return;
      const std::size_t begin = token.begin + (line_[token.begin] == '&' ? 1 : 0);
      if (begin < token.end) ranges.emplace_back(begin, token.end);
    }
    std::vector<std::pair<std::size_t, std::size_t>> ranges;

   private:
    std::string_view line_;
  } identifiers(line);
  pascal::TokenizeLine(line, Decode(state), identifiers, settings_.reserved_words);
  return std::move(identifiers.ranges);
}

std::optional<std::string> RecaseEngineAdapter::FindWord(std::string_view word) {
  if (!kase::IsWord(word)) return std::nullopt;
  const kase::WordItem* item = Lookup(*words_, word);
  if (item == nullptr) return std::nullopt;
  return std::string(kase::ItemWord(item));
}

bool RecaseEngineAdapter::Put(std::string_view spelling) {
  kase::WordItem* item = kase::NewWordItem(spelling);
  if (item == nullptr) return false;
  if (words_->Insert(item) != kase::AddResult::kAdded) {
    kase::FreeWordItem(item);
    return false;
  }
  return true;
}

bool RecaseEngineAdapter::Take(std::string_view word) {
  kase::WordItem* probe = kase::NewWordItem(word);
  if (probe == nullptr) return false;
  kase::WordItem* taken = words_->Take(probe);
  kase::FreeWordItem(probe);
  if (taken == nullptr) return false;
  kase::FreeWordItem(taken);
  return true;
}

std::optional<WordChange> RecaseEngineAdapter::LockForChange(
    std::string_view word, const char* done, std::unique_ptr<kase::FileLock>& lock) {
  HostFileSystem files;
  // The installed default is not the user's to change: the change goes to the user's own words.
  if (!personal_words_path_.empty()) files.CreateFolder(files::DirectoryOf(personal_words_path_));
  kase::LockResult result = files.LockForChange(ChangeTarget(), kWordsLockWait);
  if (result.status == kase::LockStatus::kBusy)
    return WordChange{WordChangeStatus::kSaveFailed,
                      "The word file " + Quoted(ChangeTarget()) +
                          " is being changed by another program (kase, another editor or recase "
                          "--learn), which held its lock for " +
                          std::to_string(kWordsLockWait.count() / 1000) + " seconds; " +
                          std::string(word) + " was not " + done + ". Try again."};
  // A lock that cannot be taken (a folder gone) means a save that fails: it says so itself.
  lock = std::move(result.lock);
  // What another writer saved before the lock was had is what this change is made to.
  ReloadIfChanged();
  return std::nullopt;
}

void RecaseEngineAdapter::AdoptPersonalWords() {
  if (personal_words_path_.empty() || !StampOf(personal_words_path_)) return;
  words_path_ = std::move(personal_words_path_);
  personal_words_path_.clear();
  words_stamp_.reset();
}

bool RecaseEngineAdapter::Save(kase::FileLock* lock) {
  HostFileSystem files;
  if (!kase::WriteWords(files, ChangeTarget(), *words_, lock)) return false;
  AdoptPersonalWords();
  // Our own write is no change from outside: it must not make the next request reload.
  words_stamp_ = StampOf(words_path_);
  return true;
}

WordChange RecaseEngineAdapter::AddWord(std::string_view word) {
  if (!kase::IsWord(word)) return {WordChangeStatus::kNotAWord, ""};
  std::unique_ptr<kase::FileLock> lock;
  if (std::optional<WordChange> refused = LockForChange(word, "added", lock)) return *refused;
  if (!words_usable_)
    return {WordChangeStatus::kSaveFailed, "The word file " + Quoted(words_path_) +
                                               " could not be read, so it is not rewritten; " +
                                               std::string(word) + " was not added."};
  std::optional<std::string> before = FindWord(word);
  if (before == word)
    return {WordChangeStatus::kUnchanged, std::string(word) + " is in the dictionary already."};
  const kase::WordList& list = (*words_)[static_cast<int>(word.size())];
  if (!before && list.count >= kase::kListLimit)
    return {WordChangeStatus::kListFull,
            "The dictionary holds " + std::to_string(kase::kListLimit) + " words of " +
                std::to_string(word.size()) + " letters, as many as it can; " + std::string(word) +
                " was not added."};
  if (!Put(word))
    return {WordChangeStatus::kListFull, "Out of memory; " + std::string(word) + " was not added."};
  if (!Save(lock.get())) {
    // All or nothing: the dictionary in memory goes back to what the file holds.
    if (before)
      Put(*before);
    else
      Take(word);
    return {WordChangeStatus::kSaveFailed, "Cannot write the word file " + Quoted(ChangeTarget()) +
                                               "; " + std::string(word) + " was not added."};
  }
  return {WordChangeStatus::kChanged, "Added " + std::string(word) + " to " + words_path_};
}

WordChange RecaseEngineAdapter::RemoveWord(std::string_view word) {
  if (!kase::IsWord(word)) return {WordChangeStatus::kNotAWord, ""};
  std::unique_ptr<kase::FileLock> lock;
  if (std::optional<WordChange> refused = LockForChange(word, "removed", lock)) return *refused;
  std::optional<std::string> before = FindWord(word);
  if (!before)
    return {WordChangeStatus::kUnchanged, std::string(word) + " is not in the dictionary."};
  if (!words_usable_)
    return {WordChangeStatus::kSaveFailed, "The word file " + Quoted(words_path_) +
                                               " could not be read, so it is not rewritten; " +
                                               *before + " was not removed."};
  Take(word);
  if (!Save(lock.get())) {
    Put(*before);
    return {WordChangeStatus::kSaveFailed, "Cannot write the word file " + Quoted(ChangeTarget()) +
                                               "; " + *before + " was not removed."};
  }
  return {WordChangeStatus::kChanged, "Removed " + *before + " from " + words_path_};
}

std::string RecaseEngineAdapter::ReloadIfChanged() {
  // Another program (kase's popup, another editor) may have made the user's own words by now.
  AdoptPersonalWords();
  std::optional<FileStamp> stamp = StampOf(words_path_);
  // A file that went away leaves the words as they are: the next save writes it again.
  if (!stamp || stamp == words_stamp_) return {};
  words_stamp_ = stamp;  // a file that cannot be read is not tried again until it changes
  auto fresh = std::make_unique<kase::WordLists>();
  if (std::string error = LoadDictionary(words_path_, *fresh); !error.empty()) {
    // Saving the words read before would drop what the other writer put in.
    words_usable_ = false;
    return "The word file " + Quoted(words_path_) + " changed but cannot be read (" + error +
           "); the words read before stay in use, and the file is not rewritten.";
  }
  UseWords(std::move(fresh));
  words_usable_ = true;
  return "Read the word file " + Quoted(words_path_) +
         " again: " + std::to_string(words_->TotalWords()) + " words.";
}

std::optional<std::string> RecaseEngineFactory::Locate(const EngineLocation& location,
                                                       const std::string& named,
                                                       const char* name) const {
  const std::string folder = PathOfFileUri(location.workspace_folder);
  if (!named.empty()) {
    std::string path = PathOfFileUri(named);
    if (!path.empty() && path.front() != '/' && !folder.empty()) path = folder + "/" + path;
    return path;
  }
  if (const std::string document = PathOfFileUri(location.document); !document.empty()) {
    if (std::optional<std::string> found = FindAboveFolder(name, FolderOfFile(document)))
      return found;
  }
  if (!folder.empty())
    if (std::optional<std::string> found = FindInDirectory(folder, name)) return found;
  return FindSettingsFile(name, path_variable_, own_directory_, personal_directory_);
}

std::string RecaseEngineFactory::NewWordsPath(const EngineLocation& location) {
  std::string folder = PathOfFileUri(location.workspace_folder);
  if (folder.empty()) {
    const std::string document = PathOfFileUri(location.document);
    folder = document.empty() ? "." : FolderOfFile(document);
  }
  return folder + "/words";
}

std::string RecaseEngineFactory::KeyOf(const EngineLocation& location) {
  return Locate(location, location.config_file, "KASE.CFG").value_or("") + '\n' +
         Locate(location, location.words_file, "words").value_or(NewWordsPath(location));
}

OpenedEngine RecaseEngineFactory::Open(const EngineLocation& location) {
  std::string log;
  kase::ClassModeTable modes = kase::kInitialClassModes;
  if (std::optional<std::string> config = Locate(location, location.config_file, "KASE.CFG")) {
    if (std::string error = LoadClassModes(*config, modes); !error.empty())
      log += "Cannot read " + Quoted(*config) + " (" + error + "); the default class modes apply. ";
    else
      log += "Class modes from " + Quoted(*config) + ". ";
  }

  auto words = std::make_unique<kase::WordLists>();
  bool usable = true;
  std::optional<std::string> words_path = Locate(location, location.words_file, "words");
  std::optional<FileStamp> stamp;
  if (words_path && (stamp = StampOf(*words_path))) {
    if (std::string error = LoadDictionary(*words_path, *words); !error.empty()) {
      words->ReleaseWordLists();
      usable = false;
      log += "Cannot read the word file " + Quoted(*words_path) + " (" + error +
             "); the dictionary is empty and the file is left as it is.";
    } else {
      log += "Words: " + std::to_string(words->TotalWords()) + " from " + Quoted(*words_path) + ".";
    }
  } else {
    // No word file yet: the first word added creates one where the client looks first.
    if (!words_path) words_path = NewWordsPath(location);
    log += "No word file found; the dictionary is empty, and words added go to " +
           Quoted(*words_path) + ".";
  }
  // A change of the installed default goes to the user's own words; the user sees where.
  std::string personal = PersonalWordsInstead(*words_path, own_directory_, personal_directory_);
  if (!personal.empty()) log += " Words added or removed go to " + Quoted(personal) + ".";
  return {std::make_unique<RecaseEngineAdapter>(modes, std::move(words), *words_path, stamp, usable,
                                                std::move(personal)),
          log};
}

}  // namespace recase::lsp
