#include "casing/dictionary/word_file.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "casing/dos_text_file.h"

namespace kase {

namespace {

constexpr int kLookAhead = 16;

// Writes every word, longest lists first, each in list order, each line ended by CR LF.
bool WriteDictionary(FileReplacement& file, const WordLists& lists) {
  constexpr std::size_t kChunk = 1 << 20;
  std::vector<uint8_t> buffer(kChunk + kLongestWord + 2);
  std::size_t used = 0;
  for (int length = kLongestWord; length >= kShortestWord; --length) {
    const WordList& list = lists[length];
    for (int i = 0; i < list.count; ++i) {
      // Items lie wherever they were made; asking for the next ones early hides the misses.
      if (i + kLookAhead < list.count) __builtin_prefetch(WordAt(list, i + kLookAhead));
      std::string_view word = ItemWord(WordAt(list, i));
      std::memcpy(buffer.data() + used, word.data(), word.size());
      used += word.size();
      buffer[used++] = '\r';
      buffer[used++] = '\n';
      if (used >= kChunk) {
        if (!file.Write({buffer.data(), used})) return false;
        used = 0;
      }
    }
  }
  return file.Write({buffer.data(), used});
}

}  // namespace

bool WriteWords(FileSystem& files, std::string_view path, const WordLists& lists, FileLock* lock) {
  std::unique_ptr<FileReplacement> file = files.Create(path);
  return file != nullptr && WriteDictionary(*file, lists) && file->Commit(lock);
}

ReadWordsResult ReadWords(ByteSource& source, WordLists& lists) {
  lists.ReleaseWordLists();
  try {
    WordBatch batch;
    DosTextReader reader(source);
    std::string_view line;
    while (reader.NextLineView(line)) {
      if (IsWord(line)) batch.Add(line);
    }
    // Words that could not be read must not be dropped by the next save: a file read only in
    // part counts as a file that cannot be read.
    if (reader.failed()) return ReadWordsResult::kReadError;
    switch (lists.AddWordsInBulk(batch)) {
      case AddResult::kAdded:
        break;
      case AddResult::kListFull:
        return ReadWordsResult::kListFull;
      case AddResult::kNoMemory:
        return ReadWordsResult::kNoMemory;
    }
  } catch (const std::bad_alloc&) {
    return ReadWordsResult::kNoMemory;
  }
  return ReadWordsResult::kRead;
}

namespace {

// The words of the file at `path`; a file that cannot be opened counts as a read error.
ReadWordsResult ReadWordFile(FileSystem& files, std::string_view path, WordLists& lists) {
  std::unique_ptr<ByteSource> source = files.OpenRead(path);
  return source == nullptr ? ReadWordsResult::kReadError : ReadWords(*source, lists);
}

}  // namespace

LoadWordsResult LoadWords(FileSystem& files, std::string_view words_path, WordLists& lists,
                          Console& console) {
  LoadWordsResult result;
  result.words_path = words_path;
  if (result.words_path.empty()) {
    WriteLine(console, "File \"WORDS.\" not found");
    result.exit_code = 1;
    return result;
  }
  // Stamped before the read: a change made while it reads shows as a change later.
  result.stamp = files.Stamp(result.words_path);
  switch (ReadWordFile(files, result.words_path, lists)) {
    case ReadWordsResult::kRead:
      break;
    case ReadWordsResult::kReadError:
      WriteLine(console, (Text("Can't read \"") + result.words_path + "\"").view());
      result.exit_code = 2;
      break;
    case ReadWordsResult::kListFull:
      FatalRunTimeError(console, 214);
    case ReadWordsResult::kNoMemory:
      FatalRunTimeError(console, 203);
  }
  return result;
}

bool RefreshWords(FileSystem& files, WordFile& file, WordLists& lists) {
  std::optional<FileStamp> now = files.Stamp(file.path);
  // Unchanged, or gone: nothing on disk that memory lacks.
  if (!now || now == file.stamp) return true;
  WordLists current;
  if (ReadWordFile(files, file.path, current) != ReadWordsResult::kRead) return false;
  lists.Swap(current);
  file.stamp = now;
  return true;
}

std::string PrepareChangeTarget(FileSystem& files, const WordFile& file) {
  if (file.personal_path.empty()) return file.path;
  // Both separators, as DOS names take them; a bare name needs no folder.
  const std::size_t cut = file.personal_path.find_last_of("\\/");
  if (cut != std::string::npos && cut > 0) files.CreateFolder(file.personal_path.substr(0, cut));
  return file.personal_path;
}

void AdoptPersonalWords(FileSystem& files, WordFile& file) {
  if (file.personal_path.empty() || !files.Stamp(file.personal_path)) return;
  file.path = std::move(file.personal_path);
  file.personal_path.clear();
  file.stamp.reset();
}

bool SaveWordFile(FileSystem& files, WordFile& file, const WordLists& lists, Console& console,
                  FileLock* lock) {
  const std::string target = file.personal_path.empty() ? file.path : file.personal_path;
  if (!SaveWords(files, target, lists, console, lock)) return false;
  // Written to the user's own file (not to the fallback): later changes and reads go there.
  AdoptPersonalWords(files, file);
  file.stamp = files.Stamp(file.path);
  return true;
}

bool SaveWords(FileSystem& files, std::string_view words_path, const WordLists& lists,
               Console& console, FileLock* lock) {
  if (WriteWords(files, words_path, lists, lock)) return true;
  // The fallback is the current directory; its read-only mark is cleared first, and whether
  // that worked shows only in whether the file can then be written.
  files.SetAttributes("words", kAttrArchive);
  if (WriteWords(files, "words", lists)) return true;
  RingBell(console);
  return false;
}

}  // namespace kase
