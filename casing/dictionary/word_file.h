#pragma once
// The word file WORDS: one word per line, read once at start-up and written whole after every
// change the user makes to the dictionary.

#include <optional>
#include <string>
#include <string_view>

#include "casing/dictionary/word_lists.h"
#include "casing/file_system.h"
#include "casing/text.h"

namespace kase {

struct LoadWordsResult {
  int exit_code = 0;       // 0 loaded; 1 no WORDS on the search path; 2 WORDS cannot be read
  std::string words_path;  // WordsPath: where WORDS was found, whole
  std::optional<FileStamp> stamp;  // the file as it was read
};

// WORDS as this process last read or wrote it.
struct WordFile {
  std::string path;
  std::optional<FileStamp> stamp;
  // Where changes go instead of `path` when `path` is the installed default, which is not the
  // user's to change: the user's own word file (PersonalWordsInstead). Empty: changes go to
  // `path`. Once written (or found made by another program) it becomes `path`.
  std::string personal_path;
};

// The file a change of `file` locks and writes: its personal path when it has one (whose folder
// is made here when missing), else its path.
std::string PrepareChangeTarget(FileSystem& files, const WordFile& file);

// Under the lock on PrepareChangeTarget's file: when the user's own word file exists by now
// (another program made it), `file` turns to it, with no stamp, so that RefreshWords reads it.
void AdoptPersonalWords(FileSystem& files, WordFile& file);

// Loads the words of WORDS, found at `words_path` (empty: found nowhere on the search path),
// into `lists` (emptied first). Prints the failure line itself. A full list or exhausted memory
// ends the program (214, 203).
LoadWordsResult LoadWords(FileSystem& files, std::string_view words_path, WordLists& lists,
                          Console& console);

// Reads the words of an open word file into `lists` (emptied first). kRead, or what stopped it:
// a read error (the words read so far are dropped, since a later save would lose the rest), a
// full list or exhausted memory. Nothing is printed.
enum class ReadWordsResult { kRead, kReadError, kListFull, kNoMemory };
ReadWordsResult ReadWords(ByteSource& source, WordLists& lists);

// Writes the whole dictionary to `path` as a word file: longest words first, each length in list
// order, lines ended by CR LF; all or nothing. True when it was written. `lock`, when not null, is
// the lock held on `path` for this change (FileSystem::LockForChange), which stays held on the new
// file.
bool WriteWords(FileSystem& files, std::string_view path, const WordLists& lists,
                FileLock* lock = nullptr);

// Brings `lists` up to date when another writer changed WORDS since this process last read or
// wrote it, so that a change made now keeps their words. False when the file changed but cannot
// be read whole, or memory ran out: `lists` are then as they were, and a save would drop what
// the other writer added.
bool RefreshWords(FileSystem& files, WordFile& file, WordLists& lists);

// SaveWords to `file.path` (or to `file.personal_path`, which then becomes `file.path`), noting
// the file's new stamp. Called under `lock`, the lock on that file (null when none could be
// taken), so that the stamp is of the file just written.
bool SaveWordFile(FileSystem& files, WordFile& file, const WordLists& lists, Console& console,
                  FileLock* lock = nullptr);

// Writes the whole dictionary to `words_path`, or failing that to "words" in the current
// directory after clearing its read-only mark; rings the bell when neither can be written. A
// file is only ever replaced whole. True when the dictionary was written. `lock`: as for
// WriteWords, for `words_path`.
bool SaveWords(FileSystem& files, std::string_view words_path, const WordLists& lists,
               Console& console, FileLock* lock = nullptr);

}  // namespace kase
