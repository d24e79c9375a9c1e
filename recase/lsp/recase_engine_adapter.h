#pragma once
// The language server's case engine: recase's file-level engine (TextRecaser) for the lines, the
// word lists and word file of kase for the dictionary, and the settings found as recase finds
// them for the document's file (its folder, then the folders above it), then in the client's
// workspace folder, then where kase looks.

#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "casing/dictionary/word_lists.h"
#include "casing/file_system.h"
#include "recase/lsp/case_engine.h"
#include "recase/recase_text.h"

namespace recase::lsp {

// The path of a file: URI ("file:///a%20b" gives "/a b"); a plain path is taken as it is. Empty
// for another scheme.
std::string PathOfFileUri(std::string_view uri);

// What tells one version of a file from another without reading it.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  friend bool operator==(const FileStamp& a, const FileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
  }
};
std::optional<FileStamp> StampOf(const std::string& path);

// How long an added or removed word waits for the lock on the word file that another writer
// (kase's popup, another language server, recase --learn) holds, before the change is refused with
// a message.
inline constexpr std::chrono::milliseconds kWordsLockWait{5000};

class RecaseEngineAdapter : public CaseEngine {
 public:
  // `words_path` is where the dictionary lives (it may not exist yet); `words_usable` is false
  // when a file there could not be read, so that it is never overwritten. `personal_words_path`,
  // when not empty, is where changes go instead (the user's own word file, made with its folder,
  // when `words_path` is the installed default); once it exists it is the dictionary.
  RecaseEngineAdapter(const kase::ClassModeTable& modes, std::unique_ptr<kase::WordLists> words,
                      std::string words_path, std::optional<FileStamp> words_stamp,
                      bool words_usable, std::string personal_words_path = {});

  LineState RecaseLine(std::string& line, LineState state) override;
  LineState NextLineState(std::string_view line, LineState state) override;
  std::vector<std::pair<std::size_t, std::size_t>> KeptRanges(std::string_view text) override;
  std::vector<std::pair<std::size_t, std::size_t>> IdentifierRanges(std::string_view line,
                                                                    LineState state) override;
  std::optional<std::string> FindWord(std::string_view word) override;
  WordChange AddWord(std::string_view word) override;
  WordChange RemoveWord(std::string_view word) override;
  std::string ReloadIfChanged() override;

  const kase::WordLists& words() const { return *words_; }

 private:
  void UseWords(std::unique_ptr<kase::WordLists> words);
  LineState Encode(const pascal::LexState& state) const;
  pascal::LexState Decode(LineState state) const;
  // Takes the lock on the word file into `lock` and reads the file again when another writer
  // changed it; the refusal of the change of `word` (which would have been `done`) when the lock
  // is another's for longer than kWordsLockWait.
  std::optional<WordChange> LockForChange(std::string_view word, const char* done,
                                          std::unique_ptr<kase::FileLock>& lock);
  // The file a change locks and writes.
  const std::string& ChangeTarget() const {
    return personal_words_path_.empty() ? words_path_ : personal_words_path_;
  }
  // Turns to the user's own word file once it exists (written here or by another program), with
  // no stamp, so that it is read.
  void AdoptPersonalWords();
  // Writes the dictionary to ChangeTarget(), whole, under `lock` (which stays held on the new
  // file); notes the new file's stamp as the one read.
  bool Save(kase::FileLock* lock);
  // Puts `spelling` in (or, when empty, takes the word `word` out of) the lists, no save.
  bool Put(std::string_view spelling);
  bool Take(std::string_view word);

  RecaseSettings settings_;
  std::unique_ptr<kase::WordLists> words_;
  std::unique_ptr<TextRecaser> recaser_;
  std::string words_path_;
  std::string personal_words_path_;
  std::optional<FileStamp> words_stamp_;
  bool words_usable_;
  std::vector<uint8_t> classes_;
};

class RecaseEngineFactory : public EngineFactory {
 public:
  // PATH, recase's own directory and the user's own folder (empty: none), where kase would look
  // after the current directory.
  RecaseEngineFactory(std::string path_variable, std::string own_directory,
                      std::string personal_directory)
      : path_variable_(std::move(path_variable)),
        own_directory_(std::move(own_directory)),
        personal_directory_(std::move(personal_directory)) {}

  std::string KeyOf(const EngineLocation& location) override;
  OpenedEngine Open(const EngineLocation& location) override;

 private:
  // A file named by the client; else `name` nearest the document (its folder, then the folders
  // above it); else in the workspace folder; else as kase finds it.
  std::optional<std::string> Locate(const EngineLocation& location, const std::string& named,
                                    const char* name) const;
  // Where words added go when no word file is found.
  static std::string NewWordsPath(const EngineLocation& location);

  std::string path_variable_;
  std::string own_directory_;
  std::string personal_directory_;
};

}  // namespace recase::lsp
