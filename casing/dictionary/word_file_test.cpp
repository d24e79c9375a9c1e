/*
 * Tests for loading, saving and refreshing the word file, run against an in-memory file system and
 * a console that records its output. Each test puts bytes at a path and loads them through
 * LoadWords, using the path FindOnSearchPath gives. It then checks the lists in save order, the
 * exit code, what was printed, or the bytes written back. The random test checks bulk loading
 * against inserting each word line in turn with Insert.
 */
#include "casing/dictionary/word_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "casing/search_path.h"
#include "casing/testing/memory_file_system.h"
#include "casing/testing/recording_console.h"

namespace kase {
namespace {

// Every word in the order WriteWords writes them: longest list first, each list in its own order.
// Comparing two results therefore checks both which words are held and their order.
std::vector<std::string> AllWords(const WordLists& lists) {
  std::vector<std::string> words;
  for (int length = 64; length >= 2; --length)
    for (int i = 0; i < lists[length].count; ++i)
      words.emplace_back(ItemWord(WordAt(lists[length], i)));
  return words;
}

class WordFileTest : public testing::Test {
 protected:
  MemoryFileSystem fs;
  RecordingConsole console;
  WordLists lists;
  std::string search_path = ".;C:\\BIN;C:\\KASE\\";

  // An empty path from the search means WORDS was found nowhere, which LoadWords reports as exit
  // code 1.
  LoadWordsResult Load() {
    return LoadWords(fs, FindOnSearchPath("words", search_path, fs), lists, console);
  }
};

TEST_F(WordFileTest, LoadsWordsAndSkipsEverythingElse) {
  // The three spellings of "begin" compare equal, so only the last one read, BEGIN, is kept. "word
  // " has a blank, "x_pos" has an underscore, "a" is too short and the 300 q's are too long, so
  // none of them is a word. That leaves WriteLn (7), GetMem (6) and BEGIN (5).
  fs.Put("C:\\KASE\\words", "Begin\r\nbegin\r\nBEGIN\r\nword \r\nx_pos\r\na\r\n\r\nWriteLn\r\n" +
                                std::string(300, 'q') + "\r\nGetMem\n");
  LoadWordsResult r = Load();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.words_path, "C:\\KASE\\words");
  // The last line ends in a lone LF, as Linux editors write it.
  EXPECT_EQ(AllWords(lists), (std::vector<std::string>{"WriteLn", "GetMem", "BEGIN"}));
  EXPECT_EQ(lists.longest_length(), 7);
  EXPECT_EQ(console.out, "");
}

TEST_F(WordFileTest, LineEndsAndCtrlZ) {
  struct Case {
    std::string bytes;
    std::vector<std::string> words;
  };
  // A lone CR also ends a line, and a last line with no line end still counts. A Ctrl-Z byte ends
  // the file, so gamma and delta are never read. Within a length, alpha comes before gamma because
  // lists are in alphabetical order.
  const Case cases[] = {
      {"", {}},
      {"alpha\nbeta\ngamma\n", {"alpha", "gamma", "beta"}},  // a file saved on Linux
      {"alpha\r\nbeta\ngamma\r\n", {"alpha", "gamma", "beta"}},
      {"alpha\rbeta\r\ngamma", {"alpha", "gamma", "beta"}},
      {"alpha\r\nbeta\x1agamma\r\ndelta\r\n", {"alpha", "beta"}},
      {std::string(300, 'q') + "\r\nnext\r\n", {"next"}},
  };
  for (const Case& c : cases) {
    fs.Put("words", c.bytes);
    ASSERT_EQ(Load().exit_code, 0);
    EXPECT_EQ(AllWords(lists), c.words) << testing::PrintToString(c.bytes);
  }
}

TEST_F(WordFileTest, MissingWordsEndsWithCode1) {
  EXPECT_EQ(Load().exit_code, 1);
  EXPECT_EQ(console.out, "File \"WORDS.\" not found\r\n");
}

TEST_F(WordFileTest, UnreadableWordsEndsWithCode2) {
  fs.Put("C:\\BIN\\words", "abc\r\n");
  fs.files["C:\\BIN\\words"].unreadable = true;
  EXPECT_EQ(Load().exit_code, 2);
  EXPECT_EQ(console.out, "Can't read \"C:\\BIN\\words\"\r\n");
}

TEST_F(WordFileTest, AReadErrorMidwayIsACannotRead) {
  fs.Put("words", "alpha\r\nbeta\r\ngamma\r\n");
  // The read fails partway through the file. ReadWords then adds nothing from its batch, and the
  // lists were emptied first, so no word is held.
  fs.files["words"].fail_read_after = 9;
  LoadWordsResult r = Load();
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(console.out, "Can't read \"words\"\r\n");
  EXPECT_EQ(lists.TotalWords(), 0);
}

TEST_F(WordFileTest, SaveWritesLongestFirstThenAlphabetical) {
  fs.Put("words", "ab\r\nZebra\r\nAND\r\nmango\r\n");
  LoadWordsResult r = Load();
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_TRUE(SaveWords(fs, r.words_path, lists, console));
  // Length 5 comes first, with mango before Zebra because they are compared lowered; then AND (3),
  // then ab (2).
  EXPECT_EQ(fs.Contents("words"), "mango\r\nZebra\r\nAND\r\nab\r\n");
  EXPECT_EQ(console.out, "");

  // Reading it back gives the same dictionary, and saving that gives the same bytes.
  WordLists again;
  ASSERT_EQ(LoadWords(fs, r.words_path, again, console).exit_code, 0);
  EXPECT_EQ(AllWords(again), AllWords(lists));
  std::string first = fs.Contents("words");
  SaveWords(fs, r.words_path, again, console);
  EXPECT_EQ(fs.Contents("words"), first);
}

// beta lies after the Ctrl-Z and is never read, so the save writes only alpha.
TEST_F(WordFileTest, ACtrlZDropsTheRestAtTheNextSave) {
  fs.Put("words",
         "alpha\r\n\x1a"
         "beta\r\n");
  LoadWordsResult r = Load();
  SaveWords(fs, r.words_path, lists, console);
  EXPECT_EQ(fs.Contents("words"), "alpha\r\n");
}

// The found file is read-only, so it is left as it was and the dictionary goes to "words" in the
// current directory.
TEST_F(WordFileTest, AReadOnlyWordsPathFallsBackToTheCurrentDirectory) {
  fs.Put("C:\\KASE\\words", "alpha\r\n", kAttrReadOnly);
  LoadWordsResult r = Load();
  ASSERT_EQ(r.words_path, "C:\\KASE\\words");
  EXPECT_TRUE(SaveWords(fs, r.words_path, lists, console));
  EXPECT_EQ(fs.Contents("C:\\KASE\\words"), "alpha\r\n");
  EXPECT_EQ(fs.Contents("words"), "alpha\r\n");
}

// Here the found file and the fallback are the same file. The fallback clears its read-only mark
// to archive, and the second write then succeeds.
TEST_F(WordFileTest, TheFallbackClearsTheReadOnlyMarkOfWordsHere) {
  fs.Put("words", "alpha\r\n", kAttrReadOnly);
  LoadWordsResult r = Load();
  ASSERT_EQ(lists.Insert(NewWordItem("Beta")), AddResult::kAdded);
  EXPECT_TRUE(SaveWords(fs, r.words_path, lists, console));
  EXPECT_EQ(fs.Contents("words"), "alpha\r\nBeta\r\n");
  EXPECT_EQ(fs.files["words"].attributes, kAttrArchive);
}

// A folder named "words" makes the fallback fail too. The bell is the only output, and the words
// in memory are kept.
TEST_F(WordFileTest, NeitherWritableRingsTheBellAndKeepsTheOldFile) {
  fs.Put("C:\\KASE\\words", "alpha\r\n", kAttrReadOnly);
  fs.PutDirectory("words");
  LoadWordsResult r = Load();
  ASSERT_EQ(lists.Insert(NewWordItem("Beta")), AddResult::kAdded);
  EXPECT_FALSE(SaveWords(fs, r.words_path, lists, console));
  EXPECT_EQ(console.out, "\x07");
  EXPECT_EQ(fs.Contents("C:\\KASE\\words"), "alpha\r\n");
  EXPECT_EQ(lists.TotalWords(), 2);
}

// With every write failing, the old file stays whole because a file is only ever replaced whole.
TEST_F(WordFileTest, AFailedWriteNeverLeavesAHalfWrittenFile) {
  fs.Put("words", "alpha\r\nbeta\r\n");
  LoadWordsResult r = Load();
  ASSERT_EQ(lists.Insert(NewWordItem("Gamma")), AddResult::kAdded);
  fs.fail_writes = true;
  EXPECT_FALSE(SaveWords(fs, r.words_path, lists, console));
  EXPECT_EQ(fs.Contents("words"), "alpha\r\nbeta\r\n");
  EXPECT_EQ(console.out, "\x07");
}

// Another writer (a second session, an editor, a tool) changed WORDS since it was read: the
// dictionary follows the file, and only then; a changed file that cannot be read is refused.
TEST_F(WordFileTest, RefreshFollowsAnotherWritersChanges) {
  fs.Put("words", "alpha\r\nbeta\r\n");
  LoadWordsResult r = Load();
  WordFile file{r.words_path, r.stamp, {}};
  ASSERT_TRUE(file.stamp.has_value());

  ASSERT_EQ(lists.Insert(NewWordItem("Gamma")), AddResult::kAdded);
  // The stamp is unchanged, so Gamma stays in memory although it is not on disk.
  EXPECT_TRUE(RefreshWords(fs, file, lists));  // unchanged on disk: memory is kept as it is
  EXPECT_EQ(AllWords(lists), (std::vector<std::string>{"alpha", "Gamma", "beta"}));

  // Rewriting the file changes its stamp. Memory then follows the file: Gamma is dropped and Delta
  // is taken in.
  fs.Put("words", "alpha\r\nbeta\r\nDelta\r\n");
  EXPECT_TRUE(RefreshWords(fs, file, lists));
  EXPECT_EQ(AllWords(lists), (std::vector<std::string>{"alpha", "Delta", "beta"}));
  EXPECT_EQ(file.stamp, fs.Stamp("words"));

  // The changed file cannot be read whole, so RefreshWords refuses it and keeps the lists as they
  // were.
  fs.Put("words", "omega\r\n");
  fs.files["words"].fail_read_after = 3;
  EXPECT_FALSE(RefreshWords(fs, file, lists));
  EXPECT_EQ(AllWords(lists), (std::vector<std::string>{"alpha", "Delta", "beta"}));

  // With no stamp there is nothing on disk to follow, so the lists keep all three words.
  fs.files.erase("words");  // gone: nothing on disk to keep
  EXPECT_TRUE(RefreshWords(fs, file, lists));
  EXPECT_EQ(lists.TotalWords(), 3);
}

TEST_F(WordFileTest, SavingNotesTheStampSoTheNextRefreshReadsNothing) {
  fs.Put("words", "alpha\r\n");
  LoadWordsResult r = Load();
  WordFile file{r.words_path, r.stamp, {}};
  ASSERT_EQ(lists.Insert(NewWordItem("Beta")), AddResult::kAdded);
  // SaveWordFile notes the new file's stamp, so RefreshWords sees no change and returns before any
  // read.
  ASSERT_TRUE(SaveWordFile(fs, file, lists, console));
  EXPECT_EQ(file.stamp, fs.Stamp("words"));
  fs.files["words"].unreadable = true;  // a read now would fail: none must happen
  EXPECT_TRUE(RefreshWords(fs, file, lists));
}

TEST_F(WordFileTest, TooManyWordsOfOneLengthEndsWith214) {
  std::string bytes;
  // One more word than a list may hold. The base-26 digits of i spell each word, so every word is
  // distinct and none is merged with another.
  for (int i = 0; i <= kListLimit; ++i) {
    std::string w(5, 'a');
    for (int j = 4, n = i; j >= 0; --j, n /= 26)
      w[j] = static_cast<char>('a' + n % 26);
    bytes += w + "\r\n";
  }
  fs.Put("words", bytes);
  EXPECT_EXIT(Load(), testing::ExitedWithCode(214), "");
}

// Random word files, in the order the program saves and in any order, with other spellings of
// the same words, lines that are no words and every kind of line end: the lists hold what
// inserting each word line in turn gives, and saving writes them back in order.
TEST_F(WordFileTest, RandomFilesLoadAsInsertingEachWordInTurn) {
  // A fixed seed makes every round repeatable.
  std::mt19937 rng(31337);
  auto letters = [&](int n) {
    std::string w;
    for (int i = 0; i < n; ++i)
      w += static_cast<char>((rng() % 2 ? 'a' : 'A') + rng() % 3);
    return w;
  };
  const char* const kEnds[] = {"\r\n", "\r", "\n"};
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> lines;
    for (int i = static_cast<int>(rng() % 3000); i > 0; --i) {
      switch (rng() % 10) {
        case 0:
          // Lengths 0 to 69, so words that are too short or too long appear as well.
          lines.push_back(letters(static_cast<int>(rng() % 70)));  // 0, 1 or more than 64 too
          break;
        case 1:
          lines.push_back(letters(3) + "_" + letters(3));
          break;
        default:
          // Usually lengths 2 to 7. In about a quarter of cases the length is 2 to 64, since rng()
          // % 63 is at most 62.
          lines.push_back(letters(2 + static_cast<int>(rng() % (rng() % 4 == 0 ? 63 : 6))));
      }
    }
    if (round % 2 == 0) {  // the words in list order, other lines anywhere between them
      std::vector<std::string> words;
      std::vector<std::string> others;
      for (std::string& line : lines)
        (IsWord(line) ? words : others).push_back(std::move(line));
      // The sort is stable, so equal words keep their file order, and the last one read is still
      // last. ListOrder then finds the words already sorted.
      std::stable_sort(words.begin(), words.end(),
                       [](const auto& a, const auto& b) { return CompareWords(a, b) < 0; });
      lines = std::move(words);
      for (std::string& other : others)
        lines.insert(lines.begin() + static_cast<long>(rng() % (lines.size() + 1)), other);
    }
    std::string bytes;
    WordLists expected;
    for (const std::string& line : lines) {
      bytes += line + kEnds[rng() % 3];
      if (IsWord(line)) {
        // Insert replaces an equal word, so the last spelling read wins, as bulk loading must also
        // do.
        ASSERT_EQ(expected.Insert(NewWordItem(line)), AddResult::kAdded);
      }
    }
    fs.Put("words", bytes);
    ASSERT_EQ(Load().exit_code, 0);
    ASSERT_EQ(AllWords(lists), AllWords(expected)) << "round " << round;
    ASSERT_TRUE(SaveWords(fs, "words", lists, console));
    std::string saved;
    for (const std::string& word : AllWords(expected))
      saved += word + "\r\n";
    // The saved file must be the expected words in save order, each line ended by CR LF.
    EXPECT_EQ(fs.Contents("words"), saved);
  }
}

}  // namespace
}  // namespace kase
