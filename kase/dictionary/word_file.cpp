#include "kase/dictionary/word_file.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kase/dos_text_file.h"
#include "kase/launcher/search_path.h"

namespace kase {

namespace {

constexpr char kBell = 0x07;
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

bool WriteWords(FileSystem& files, std::string_view path, const WordLists& lists) {
  std::unique_ptr<FileReplacement> file = files.Create(path);
  return file != nullptr && WriteDictionary(*file, lists) && file->Commit();
}

ReadWordsResult ReadWords(ByteSource& source, WordLists& lists) {
  lists.ResetWordLists();
  try {
    WordBatch batch;
    DosTextReader reader(source);
    Text line;
    while (reader.NextLine(line)) {
      if (IsWord(line.view())) batch.Add(line.view());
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
  lists.UpdateLongestLength();
  return ReadWordsResult::kRead;
}

LoadWordsResult LoadWords(FileSystem& files, const Text& search_path, WordLists& lists,
                          Console& console) {
  LoadWordsResult result;
  result.words_path = FindOnSearchPath("words", search_path, files);
  if (result.words_path.empty()) {
    WriteLine(console, "File \"WORDS.\" not found");
    result.exit_code = 1;
    return result;
  }
  auto cannot_read = [&] {
    WriteLine(console, "Can't read \"" + result.words_path.str() + "\"");
    result.exit_code = 2;
    return result;
  };
  std::unique_ptr<ByteSource> source = files.OpenRead(result.words_path.view());
  if (source == nullptr) return cannot_read();

  switch (ReadWords(*source, lists)) {
    case ReadWordsResult::kRead:
      break;
    case ReadWordsResult::kReadError:
      return cannot_read();
    case ReadWordsResult::kListFull:
      FatalRunTimeError(console, 214);
    case ReadWordsResult::kNoMemory:
      FatalRunTimeError(console, 203);
  }
  return result;
}

bool SaveWords(FileSystem& files, const Text& words_path, const WordLists& lists,
               Console& console) {
  if (WriteWords(files, words_path.view(), lists)) return true;
  // The fallback is the current directory; its read-only mark is cleared first, and whether
  // that worked shows only in whether the file can then be written.
  files.SetAttributes("words", kAttrArchive);
  if (WriteWords(files, "words", lists)) return true;
  console.Write(std::string(1, kBell));
  return false;
}

}  // namespace kase
