#pragma once
// The word file WORDS: one word per line, read once at start-up and written whole after every
// change the user makes to the dictionary.

#include "kase/dictionary/word_lists.h"
#include "kase/file_system.h"
#include "kase/text.h"

namespace kase {

struct LoadWordsResult {
  int exit_code = 0;  // 0 loaded; 1 no WORDS on the search path; 2 WORDS cannot be read
  Text words_path;    // WordsPath: where WORDS was found
};

// Looks WORDS up on `search_path` and loads its words into `lists` (emptied first). Prints the
// failure line itself. A full list or exhausted memory ends the program (214, 203).
LoadWordsResult LoadWords(FileSystem& files, const Text& search_path, WordLists& lists,
                          Console& console);

// Reads the words of an open word file into `lists` (emptied first) and updates LongestLength.
// kRead, or what stopped it: a read error (the words read so far are dropped, since a later
// save would lose the rest), a full list or exhausted memory. Nothing is printed.
enum class ReadWordsResult { kRead, kReadError, kListFull, kNoMemory };
ReadWordsResult ReadWords(ByteSource& source, WordLists& lists);

// Writes the whole dictionary to `path` as a word file: longest words first, each length in list
// order, lines ended by CR LF; all or nothing. True when it was written.
bool WriteWords(FileSystem& files, std::string_view path, const WordLists& lists);

// Writes the whole dictionary to `words_path`, or failing that to "words" in the current
// directory after clearing its read-only mark; rings the bell when neither can be written. A
// file is only ever replaced whole. True when the dictionary was written.
bool SaveWords(FileSystem& files, const Text& words_path, const WordLists& lists, Console& console);

}  // namespace kase
