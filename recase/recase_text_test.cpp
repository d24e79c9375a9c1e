#include "recase/recase_text.h"
#include "casing/testing/word_lists_from.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "casing/recasing/recase_line.h"
#include "casing/text.h"
#include "recase/source_walk.h"

namespace recase {
namespace {

using Words = kase::testing::WordListsFrom;

RecaseSettings SettingsWith(const kase::WordLists& words,
                            kase::ClassModeTable modes = kase::kInitialClassModes,
                            CodePage code_page = CodePage::kUtf8) {
  RecaseSettings settings;
  settings.words = &words;
  settings.class_modes = modes;
  settings.code_page = code_page;
  return settings;
}

struct TextCase {
  const char* name;
  std::string in;
  std::string out;
};

TEST(RecaseTextTest, TextsByTheDefaultClassModes) {
  Words words({"WriteLn", "MaxInt", "SizeOf", "Get", "Memory", "Begin"});
  const TextCase cases[] = {
      {"classes", "BEGIN writeln(maxint) END.", "begin WriteLn(MaxInt) end."},
      {"numbers, uncovered letters", "x := $ff + 1e5 + getmemory;", "X := $FF + 1E5 + GetMemory;"},
      {"strings and comments stay", "s := 'writeln'; { writeln } // writeln",
       "S := 'writeln'; { writeln } // writeln"},
      {"a comment carried to the next line", "{ open\nwriteln }\nwriteln",
       "{ open\nwriteln }\nWriteLn"},
      {"asm carried to the next line", "asm\n mov ax, writeln\nend;\nwriteln",
       "asm\n mov ax, writeln\nend;\nWriteLn"},
      {"CR LF, CR, LF and no last line end", "begin\r\nwriteln\rwriteln\nend",
       "begin\r\nWriteLn\rWriteLn\nend"},
      {"tabs, Ctrl-Z and a last line end", "\twriteln;\r\n\x1a", "\tWriteLn;\r\n\x1a"},
      {"&-escaped reserved word", "&begin := 1;", "&Begin := 1;"},
      {"UTF-8 stays valid", "s := 'Grüße'; { ÄÖÜ } x", "S := 'Grüße'; { ÄÖÜ } X"},
      {"empty", "", ""},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(RecaseText(c.in, SettingsWith(words.lists)), c.out) << c.name;
}

// With strings in mode U, kase upper-cases the Cyrillic letters of code page 866 too; in UTF-8
// only the ASCII letters change, so the UTF-8 text of the same letters stays as it was.
TEST(RecaseTextTest, CodePageDecidesWhetherBytesAbove127Change) {
  Words words({"Grid"});
  kase::ClassModeTable modes = kase::kInitialClassModes;
  modes[6] = kase::CaseMode::kUpper;       // strings
  modes[2] = kase::CaseMode::kCapitalise;  // comments
  const std::string cp866 = "s := 'a\xA0\xAF\xE0\xEF\x80'; {\xA0x grid}";
  EXPECT_EQ(RecaseText(cp866, SettingsWith(words.lists, modes, CodePage::kCp866)),
            "S := 'A\x80\x8F\x90\x9F\x80'; {\xA0X Grid}");
  EXPECT_EQ(RecaseText(cp866, SettingsWith(words.lists, modes, CodePage::kUtf8)),
            "S := 'A\xA0\xAF\xE0\xEF\x80'; {\xA0X Grid}");
  const std::string utf8 = "s := 'яблоко ä'; {éa}";
  EXPECT_EQ(RecaseText(utf8, SettingsWith(words.lists, modes)), "S := 'яблоко ä'; {éA}");
}

// Each line goes through kase's walk with the tokenizer's classes and the whole line as count.
TEST(RecaseTextTest, EachLineIsWhatKasesLineWalkGives) {
  Words words({"Get", "Mem", "GetMem", "Memory", "Block", "Read"});
  const std::string line = "  getmemory(xblockread, 'q'); {c} readblock := 07ffh;";
  std::vector<uint8_t> classes(line.size());
  pascal::TokenizeLine(line, pascal::LexState::kCode, classes,
                       pascal::ReservedWords::kObjectPascal);
  std::vector<uint8_t> expected(line.begin(), line.end());
  kase::MatchScratch scratch;
  kase::RecaseLineText(expected, classes, static_cast<int16_t>(line.size()),
                       kase::kInitialClassModes, words.lists, scratch);
  EXPECT_EQ(RecaseText(line, SettingsWith(words.lists)),
            std::string(expected.begin(), expected.end()));
  EXPECT_EQ(RecaseText(line, SettingsWith(words.lists)),
            "  GetMemORY(XBlockRead, 'q'); {c} ReadBlock := 07FFH;");
}

// A line longer than the service's count is walked in pieces cut between runs: every identifier
// comes out as it does alone, and a letter run across the first possible cut stays one run.
TEST(RecaseTextTest, LinesLongerThanTheCountAreWalkedWhole) {
  Words words({"Get", "Memory"});
  std::string line;
  while (line.size() < 32760)
    line += "getmemory ";
  line += "xgetmemory";  // across index 32767
  line += std::string(40000, ' ') + "getmemory";
  std::string expected;
  const std::string recased = RecaseText(line, SettingsWith(words.lists));
  ASSERT_EQ(recased.size(), line.size());
  EXPECT_EQ(recased.substr(0, 20), "GetMemory GetMemory ");
  EXPECT_EQ(recased.substr(32760, 10), "XGetMemory");
  EXPECT_EQ(recased.substr(recased.size() - 9), "GetMemory");
}

// Only a window of a line's classes is held: a line many windows long comes out as its parts do
// on their own, and a token longer than the window (a comment) keeps its class whole.
TEST(RecaseTextTest, ALineOfAnyLengthComesOutAsItsPartsDo) {
  Words words({"Get", "Memory", "WriteLn"});
  const std::string part = "getmemory(xgetmemory, 'getmemory'); {getmemory} ";
  const std::string recased_part = RecaseText(part, SettingsWith(words.lists));
  ASSERT_EQ(recased_part, "GetMemory(XGetMemory, 'getmemory'); {getmemory} ");
  std::string line;
  std::string expected;
  while (line.size() < 300000) {
    line += part;
    expected += recased_part;
  }
  const std::string comment = "{" + std::string(200000, 'w') + "}";
  line += comment + " writeln";
  expected += comment + " WriteLn";
  EXPECT_EQ(RecaseText(line, SettingsWith(words.lists)), expected);
}

TEST(RecaseTextTest, ChangesListOnlyChangedLinesWithTheirPlace) {
  Words words({"WriteLn"});
  const std::string text = "begin\r\n  writeln;\r\n  WriteLn;\n  x\n";
  TextRecaser recaser(SettingsWith(words.lists));
  const std::vector<LineChange> changes = recaser.Changes(text);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].line, 1u);
  EXPECT_EQ(changes[0].offset, 7u);
  EXPECT_EQ(changes[0].text, "  WriteLn;");
  EXPECT_EQ(changes[1].line, 3u);
  EXPECT_EQ(changes[1].offset, 30u);
  EXPECT_EQ(changes[1].text, "  X");
  EXPECT_TRUE(recaser.Changes(recaser.Recase(text)).empty());
}

// Each line with its end, for texts that mix every kind of line end.
TEST(RecaseTextTest, ForEachLineSplitsAtLfCrLfAndCr) {
  struct LineCase {
    const char* text;
    std::vector<std::array<std::size_t, 3>> lines;  // begin, end, end of the line end
  };
  const LineCase cases[] = {
      {"", {}},
      {"a", {{0, 1, 1}}},
      {"\n", {{0, 0, 1}}},
      {"ab\r\ncd\ref\ngh", {{0, 2, 4}, {4, 6, 7}, {7, 9, 10}, {10, 12, 12}}},
      {"\r\r\n\n\r", {{0, 0, 1}, {1, 1, 3}, {3, 3, 4}, {4, 4, 5}}},
      {"x\r", {{0, 1, 2}}},
      {"\n\r", {{0, 0, 1}, {1, 1, 2}}},
      {"only lf\nlines\n", {{0, 7, 8}, {8, 13, 14}}},
  };
  for (const LineCase& c : cases) {
    std::vector<std::array<std::size_t, 3>> lines;
    ForEachLine(c.text, [&](std::size_t begin, std::size_t end, std::size_t next) {
      lines.push_back({begin, end, next});
    });
    EXPECT_EQ(lines, c.lines) << c.text;
  }
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lower-cases the letters that the code page's upper-casing touches.
std::string Folded(std::string_view text, CodePage code_page) {
  std::string out(text);
  for (char& c : out) {
    auto b = static_cast<uint8_t>(c);
    if (b >= 'A' && b <= 'Z') b = static_cast<uint8_t>(b + 32);
    if (code_page == CodePage::kCp866 && b >= 0x80 && b <= 0x8F) b = static_cast<uint8_t>(b + 0x20);
    if (code_page == CodePage::kCp866 && b >= 0x90 && b <= 0x9F) b = static_cast<uint8_t>(b + 0x50);
    c = static_cast<char>(b);
  }
  return out;
}

// Over a large real tree, with every class in a mode that changes letters: the output differs
// from the input only in the case of letters, and in UTF-8 only ASCII letters change.
TEST(RecaseTextTest, OnlyTheCaseOfLettersChangesInEveryFileOfARealTree) {
  const std::filesystem::path root = PASCAL_SOURCE_TREE;
  ASSERT_TRUE(std::filesystem::is_directory(root))
      << root << " is missing: install the Debian package fpc-source-3.2.2 (make test does)";
  const std::vector<std::string> files = CollectSources({{root.string()}}).files;
  ASSERT_GT(files.size(), 9000u);
  Words words({"Get", "Mem", "Memory", "Count", "Index", "Write", "Ln", "String", "Result"});
  kase::ClassModeTable modes = {
      kase::CaseMode::kUpper, kase::CaseMode::kUpper,      kase::CaseMode::kCapitalise,
      kase::CaseMode::kLower, kase::CaseMode::kDictionary, kase::CaseMode::kUpper,
      kase::CaseMode::kUpper, kase::CaseMode::kUpper,      kase::CaseMode::kCapitalise};
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> bad{0};
  auto work = [&](CodePage code_page) {
    TextRecaser recaser(SettingsWith(words.lists, modes, code_page));
    for (std::size_t i; (i = next++) < files.size();) {
      const std::string text = ReadAll(files[i]);
      const std::string out = recaser.Recase(text);
      bool ok = out.size() == text.size() && Folded(out, code_page) == Folded(text, code_page);
      if (code_page == CodePage::kUtf8)
        for (std::size_t k = 0; ok && k < text.size(); ++k)
          ok = (static_cast<uint8_t>(text[k]) < 0x80) || out[k] == text[k];
      if (!ok && bad++ < 3) ADD_FAILURE() << files[i];
    }
  };
  // Half the files in each code page, on two threads, as recase -j 2 would.
  std::thread other([&] { work(CodePage::kCp866); });
  work(CodePage::kUtf8);
  other.join();
  EXPECT_EQ(bad.load(), 0u);
}

// Re-casing finds the spellings to keep from the tokens of its own pass over the text: over real
// code it gives what re-casing everything and then putting back what FindKeptSpellings names
// gives, and counts the same.
TEST(RecaseTextTest, KeptSpellingsFromTheOnePassAreThoseFoundApart) {
  const std::filesystem::path root = PASCAL_SOURCE_TREE;
  ASSERT_TRUE(std::filesystem::is_directory(root))
      << root << " is missing: install the Debian package fpc-source-3.2.2 (make test does)";
  const std::vector<std::string> files = CollectSources({{root.string()}}).files;
  ASSERT_GT(files.size(), 9000u);
  Words words({"Get", "Mem", "Memory", "Count", "Index", "Write", "Ln", "String", "Result", "Color",
               "Create", "Free", "Name", "Value", "Item", "List", "Init"});
  RecaseSettings keep = SettingsWith(words.lists);
  RecaseSettings all = keep;
  all.keep_visible_spellings = false;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> bad{0};
  std::atomic<std::size_t> kept_total{0};
  auto work = [&] {
    TextRecaser keeping(keep);
    TextRecaser everything(all);
    // Every fourth file: each is re-cased twice and searched once more, and a quarter of the
    // tree holds every kind of source there is.
    for (std::size_t i; (i = 4 * next++) < files.size();) {
      const std::string text = ReadAll(files[i]);
      KeptCounts kept;
      const std::string out = keeping.Recase(text, &kept);
      std::string expected = everything.Recase(text);
      KeptCounts expected_kept{};
      for (const KeptSpan& span : FindKeptSpellings(text, keep.reserved_words, keep.mode)) {
        const std::string_view written =
            std::string_view(text).substr(span.begin, span.end - span.begin);
        if (expected.compare(span.begin, written.size(), written) == 0) continue;
        expected.replace(span.begin, written.size(), written);
        ++expected_kept[static_cast<std::size_t>(span.kind)];
      }
      for (std::size_t k : kept)
        kept_total += k;
      if ((out != expected || kept != expected_kept) && bad++ < 3) ADD_FAILURE() << files[i];
    }
  };
  std::thread other(work);
  work();
  other.join();
  EXPECT_EQ(bad.load(), 0u);
  EXPECT_GT(kept_total.load(),
            1000u);  // the tree has plenty to keep: the comparison means something
}

}  // namespace
}  // namespace recase
