// The word file as a user's bad day treats it: Linux line ends, a second session writing it,
// a device or a FIFO in its place, a kill in the middle of a save.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "casing/dictionary/word_lists.h"
#include "files/file_lock.h"
#include "files/replace_file.h"
#include "tests/scenario.h"

namespace scenario {
namespace {

namespace fs = std::filesystem;

// Alt+Ins, `word`, Enter; the check that opens the popup then finds no key.
std::string InsertWord(const std::string& word) {
  return "keys A200" + Keys(word) + " 1C0D\nint 16 ah=11\nexpect ax=A200 zf=1\n";
}

// The names in the sandbox; `named_moment` counts the names a save gives new contents for the
// moment before they replace WORDS, which are left out.
std::vector<std::string> Entries(const Sandbox& box, int* named_moment = nullptr) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(box.dir())) {
    std::string name = entry.path().filename().string();
    if (named_moment != nullptr && name.starts_with(".words.~")) {
      ++*named_moment;
      continue;
    }
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A WORDS saved by a Linux editor (LF line ends) loads whole, and Alt+Ins keeps every word.
TEST(WordFileScenario, EveryLineEndKeepsEveryWordThroughAltIns) {
  const struct {
    const char* name;
    std::string before;
  } cases[] = {{"LF", "Begin\nWriteLn\nMaxInt\n"},
               {"CR LF", "Begin\r\nWriteLn\r\nMaxInt\r\n"},
               {"mixed, no last line end", "Begin\r\nWriteLn\nMaxInt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    box.UseScriptGuest();
    box.WriteFile("words", c.before);
    ScriptRun run = RunScript(box, InsertWord("Halt"));
    EXPECT_EQ(run.results, "done\n");
    EXPECT_EQ(run.kase.out,
              kBanner + Lines({"Words: 3"}) + " Insert word: Halt" + Lines({"Words: 4"}));
    EXPECT_EQ(box.ReadFile("words"), "WriteLn\r\nMaxInt\r\nBegin\r\nHalt\r\n");
  }
}

// Two sessions on one WORDS: A loads it, B adds a word and ends, then A adds one. Both words
// are in the file, and A's second word count shows B's word too.
TEST(WordFileScenario, TwoSessionsKeepEachOthersWords) {
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("words", "Begin\r\n");
  // A waits for a key typed on its standard input before it adds its word.
  box.WriteFile("script", "announce\nint 16 ah=00\n" + InsertWord("Alpha"));
  KaseProcess a(box, {"script", "result"}, Input::kOpenPipe);
  ASSERT_TRUE(WaitForAnnouncement(box).has_value());

  box.WriteFile("script-b", InsertWord("Bravo"));
  KaseResult b = RunKase(box, {"script-b", "result-b"});
  EXPECT_EQ(box.ReadFile("result-b"), "done\n");
  EXPECT_EQ(box.ReadFile("words"), "Begin\r\nBravo\r\n");

  a.Type("x");
  KaseResult a_result = a.Wait();
  EXPECT_EQ(a_result.out,
            kBanner + Lines({"Words: 1"}) + " Insert word: Alpha" + Lines({"Words: 3"}));
  EXPECT_EQ(box.ReadFile("words"), "Alpha\r\nBegin\r\nBravo\r\n");
}

// Two letters for a round: aa, ab, ... (words are letters only).
std::string RoundLetters(int round) {
  return {static_cast<char>('a' + round / 26), static_cast<char>('a' + round % 26)};
}

// Two sessions add 30 words each to one WORDS at the same moment: every change is made under the
// lock to the file's current words, so no word is lost, in the file or in the closing counts.
TEST(WordFileScenario, TwoSessionsAddingAtOnceLoseNoWord) {
  constexpr int kRounds = 30;
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("words", "Begin\r\n");
  std::string expected = "Begin\r\n";
  std::vector<std::unique_ptr<KaseProcess>> sessions;
  for (const std::string session : {"Alpha", "Bravo"}) {
    std::string script = "announce\nint 16 ah=00\n";
    for (int round = 0; round < kRounds; ++round) {
      script += InsertWord(session + RoundLetters(round));
      expected += session + RoundLetters(round) + "\r\n";
    }
    box.WriteFile("script-" + session, script);
    sessions.push_back(std::make_unique<KaseProcess>(
        box, std::vector<std::string>{"script-" + session, "result-" + session}, Input::kOpenPipe));
    ASSERT_TRUE(WaitForAnnouncement(box, "result-" + session).has_value());
  }
  for (const auto& session : sessions)
    session->Type("x");
  std::vector<KaseResult> runs;
  for (const auto& session : sessions)
    runs.push_back(session->Wait(std::chrono::seconds(120)));
  for (const std::string session : {"Alpha", "Bravo"}) {
    const std::string results = box.ReadFile("result-" + session).value_or("");
    EXPECT_EQ(results.substr(results.find('\n') + 1), "done\n") << session;
  }
  for (const KaseResult& run : runs) {
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.out.find('\a'), std::string::npos) << "a change was refused";
  }
  // The file holds every word, in the order a save writes them; the session that ended last
  // counted all of them.
  kase::WordLists expected_words;
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = expected.find("\r\n", at)) != std::string::npos;
       at = end + 2)
    lines.push_back(expected.substr(at, end - at));
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : kase::CompareWords(a, b) < 0;
  });
  std::string in_save_order;
  for (const std::string& line : lines)
    in_save_order += line + "\r\n";
  EXPECT_EQ(box.ReadFile("words"), in_save_order);
  const std::string total = "Words: " + std::to_string(lines.size()) + "\r\n";
  EXPECT_TRUE(runs[0].out.ends_with(total) || runs[1].out.ends_with(total));
}

// Another program holds the lock on WORDS: the popup's change waits a moment, is refused with the
// bell and the IDE goes on; the words in memory stay as they were. The holder writes its change
// and lets go; the next change goes through and keeps the holder's word.
TEST(WordFileScenario, ALockHeldElsewhereRefusesTheChangeAndTheIdeGoesOn) {
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("words", "Begin\r\n");
  box.WriteFile("script", "announce\nint 16 ah=00\n" + InsertWord("Held") +
                              "announce\nint 16 ah=00\n" + InsertWord("After"));
  std::optional<files::FileLock> lock =
      files::FileLock::Take(box.Path("words"), std::chrono::milliseconds(0));
  ASSERT_TRUE(lock->held());
  KaseProcess kase(box, {"script", "result"}, Input::kOpenPipe);
  ASSERT_TRUE(WaitForAnnouncement(box).has_value());
  const auto start = std::chrono::steady_clock::now();
  kase.Type("x");
  // The guest runs on once the popup has given up: it announces itself a second time.
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::string results = box.ReadFile("result").value_or("");
        return results.find("pid", 1) != std::string::npos;
      },
      std::chrono::seconds(10)));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(1500));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(box.ReadFile("words"), "Begin\r\n");
  // The holder's own change, its last step before it lets go.
  ASSERT_TRUE(files::ReplaceFile(box.Path("words"), "Begin\r\nOther\r\n").ok());
  lock.reset();
  kase.Type("y");
  KaseResult run = kase.Wait();
  EXPECT_EQ(run.out, kBanner + Lines({"Words: 1"}) + " Insert word: Held\a" +
                         " Insert word: After" + Lines({"Words: 3"}));
  EXPECT_EQ(box.ReadFile("words"), "After\r\nBegin\r\nOther\r\n");
  const std::string results = box.ReadFile("result").value_or("");
  EXPECT_TRUE(results.ends_with("\ndone\n")) << results;
}

struct NotAFile {
  const char* name;
  const char* file;    // "words" or "KASE.CFG"
  const char* target;  // a device to link to, or "" for a FIFO
  int exit_code;
  const char* line;
};

void PrintTo(const NotAFile& c, std::ostream* os) {
  *os << c.name;
}

class NotAFileTest : public ::testing::TestWithParam<NotAFile> {};

// A device or a FIFO where WORDS or KASE.CFG should be is a file that cannot be read: its line
// at once, no endless read, no open that waits for a writer.
TEST_P(NotAFileTest, IsRefusedAtOnce) {
  const NotAFile& c = GetParam();
  Sandbox box;
  box.UseScriptGuest();
  box.WriteFile("words", "Begin\r\n");
  unlink(box.Path(c.file).c_str());
  if (*c.target == '\0')
    ASSERT_EQ(mkfifo(box.Path(c.file).c_str(), 0644), 0);
  else
    ASSERT_EQ(symlink(c.target, box.Path(c.file).c_str()), 0);
  KaseResult run = RunKase(box, {"script", "result"});
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, c.exit_code);
  EXPECT_EQ(run.out, kBanner + Lines({c.line}));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NotAFileTest,
    ::testing::Values(
        NotAFile{"WordsEndlessDevice", "words", "/dev/zero", 2, "Can't read \"words\""},
        NotAFile{"WordsFifo", "words", "", 2, "Can't read \"words\""},
        NotAFile{"ConfigEndlessDevice", "KASE.CFG", "/dev/urandom", 4, "Can't open \"KASE.CFG\""},
        NotAFile{"ConfigFifo", "KASE.CFG", "", 4, "Can't open \"KASE.CFG\""}),
    [](const auto& info) { return std::string(info.param.name); });

// A save never turns a device into a file: WORDS found read-only, the fallback "words" in the
// current directory a link to a device made while kase ran. Both stay; the bell rings.
TEST(WordFileScenario, ASaveNeverReplacesADevice) {
  Sandbox box;
  box.UseScriptGuest();
  fs::create_directory(box.Path("lib"));
  box.WriteFile("lib/words", "Begin\r\n", 0444);
  box.set_path_variable(box.Path("lib") + ":/usr/bin:/bin");
  box.WriteFile("script", "announce\nint 16 ah=00\n" + InsertWord("Halt"));
  KaseProcess kase(box, {"script", "result"}, Input::kOpenPipe);
  ASSERT_TRUE(WaitForAnnouncement(box).has_value());
  ASSERT_EQ(symlink("/dev/null", box.Path("words").c_str()), 0);
  kase.Type("x");
  KaseResult run = kase.Wait();
  EXPECT_EQ(run.out, kBanner + Lines({"Words: 1"}) + " Insert word: Halt\a" + Lines({"Words: 2"}));
  EXPECT_TRUE(fs::is_symlink(box.Path("words")));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(box.ReadFile("lib/words"), "Begin\r\n");
}

// A kill -9 at any moment of a save of a big dictionary leaves WORDS either as it was or
// complete. The new contents have no name until the moment they replace WORDS; a kill in that
// moment leaves the name, which the next save removes.
TEST(WordFileScenario, AKillDuringASaveLeavesNothingBehind) {
  Sandbox box;
  box.UseScriptGuest();
  // About 14 MB of different words, 4 to 64 letters long.
  std::string words;
  for (int i = 0; words.size() < 14'000'000; ++i) {
    std::string word(static_cast<std::size_t>(4 + i % 61), 'a');
    for (int k = 0, n = i / 61; k < 4 && n > 0; ++k, n /= 26)
      word[static_cast<std::size_t>(k)] = static_cast<char>('a' + n % 26);
    word[0] = static_cast<char>(word[0] - 'a' + 'A');
    words += word + "\r\n";
  }
  box.WriteFile("words", words);
  box.WriteFile("script", "announce\nint 16 ah=00\n" + InsertWord("Zz"));
  const std::vector<std::string> before = Entries(box);
  int named_moment = 0;
  for (int delay_ms : {0, 20, 60, 120, 250, 500}) {
    SCOPED_TRACE(delay_ms);
    unlink(box.Path("result").c_str());
    KaseProcess kase(box, {"script", "result"}, Input::kOpenPipe);
    ASSERT_TRUE(WaitForAnnouncement(box).has_value());
    kase.Type("x");
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    kill(-kase.pid(), SIGKILL);
    kase.Wait();
    unlink(box.Path("result").c_str());
    EXPECT_EQ(Entries(box, &named_moment), before) << "a file was left behind";
    const std::string after = box.ReadFile("words").value_or("");
    EXPECT_TRUE(after.size() == words.size() || after.size() == words.size() + 4)
        << "WORDS has " << after.size() << " bytes";
    box.WriteFile("words", words);
  }
  // A save that runs to its end leaves nothing but WORDS, whatever earlier kills left.
  ScriptRun last = RunScript(box, InsertWord("Zz"));
  EXPECT_EQ(last.results, "done\n");
  unlink(box.Path("result").c_str());
  EXPECT_EQ(Entries(box), before);
}

}  // namespace
}  // namespace scenario
