/*
 * Tests the order and form of the built search lists, the choice of personal and installed
 * folders, and lookup along a list. The lookup tests use an in-memory file system filled per test
 * through the fixture, so only the files put there exist. Each table test feeds cases through one
 * function and compares whole strings, so any change of separators or order shows.
 */
#include "casing/search_path.h"

#include <gtest/gtest.h>

#include <string>

#include "casing/testing/memory_file_system.h"

namespace kase {
namespace {

TEST(BuildSearchPathTest, JoinsCurrentPathAndOwnDirectory) {
  struct Case {
    std::string path, program, expected;
  };
  // With an empty PATH the list keeps an empty element between ".;" and the own directory;
  // FindOnSearchPath reads that empty element as the root.
  const Case cases[] = {
      {"C:\\DOS;C:\\BP\\BIN", "C:\\KASE\\KASE.EXE", ".;C:\\DOS;C:\\BP\\BIN;C:\\KASE\\"},
      {"", "C:\\KASE\\KASE.EXE", ".;;C:\\KASE\\"},  // no PATH: the root sits between
      {"\\usr\\bin", "\\opt\\cw\\bin\\kase", ".;\\usr\\bin;\\opt\\cw\\bin\\"},
      {"X", "C:KASE.EXE", ".;X;C:"},  // the directory part ends at the last ':' too
      {"X", "KASE.EXE", ".;X;"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BuildSearchPath(c.path, c.program), c.expected);
}

TEST(BuildSearchPathTest, ALongPathKeepsTheOwnDirectory) {
  // A 400-character PATH must come through whole, and the own directory still ends the list.
  std::string path(400, 'p');
  std::string list = BuildSearchPath(path, "C:\\KASE\\KASE.EXE");
  EXPECT_EQ(list, ".;" + path + ";C:\\KASE\\");
}

TEST(AppendInstalledDataFolderTest, TheFolderBesideTheOwnDirectoryComesLast) {
  struct Case {
    std::string list, program, expected;
  };
  // The installed folder is built from the program path, not from the list, so it is added even
  // when the list lacks the own directory; only a program path with no directory part leaves the
  // list alone.
  const Case cases[] = {
      {".;\\usr\\bin;\\opt\\cw\\bin\\", "\\opt\\cw\\bin\\kase",
       ".;\\usr\\bin;\\opt\\cw\\bin\\;\\opt\\cw\\bin\\..\\lib\\casewright\\"},
      {".;;C:\\KASE\\", "C:\\KASE\\KASE.EXE", ".;;C:\\KASE\\;C:\\KASE\\..\\lib\\casewright\\"},
      {".;X;", "KASE.EXE", ".;X;"},  // no own directory: nothing to be beside
      {".;X;", "", ".;X;"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AppendInstalledDataFolder(c.list, c.program), c.expected) << c.program;
}

TEST(PersonalDataFolderTest, XdgConfigHomeThenHomeOnlyWhenAbsolute) {
  struct Case {
    std::string xdg_config_home, home, expected;
  };
  // XDG_CONFIG_HOME wins only when absolute; otherwise HOME with ".config" is used, and a trailing
  // "/" on either is not doubled.
  const Case cases[] = {
      {"", "/home/u", "/home/u/.config/casewright/"},
      {"", "/home/u/", "/home/u/.config/casewright/"},
      {"/cfg", "/home/u", "/cfg/casewright/"},
      {"/cfg/", "/home/u", "/cfg/casewright/"},
      {"cfg", "/home/u", "/home/u/.config/casewright/"},  // a relative one is ignored
      {"./cfg", "", ""},
      {"", "", ""},
      {"", "home/u", ""},  // so is a relative HOME: it would follow the current folder
      {"/cfg", "", "/cfg/casewright/"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PersonalDataFolder(c.xdg_config_home, c.home), c.expected)
        << "XDG_CONFIG_HOME=" << c.xdg_config_home << " HOME=" << c.home;
}

// kase's whole search, as its main program puts it together: the personal folder between its
// own folder and the installed one.
TEST(AppendFolderTest, ThePersonalFolderGoesBeforeTheInstalledOne) {
  const std::string own = "\\opt\\cw\\bin\\kase";
  // The calls are nested so that BuildSearchPath runs first, the personal folder is appended next
  // and the installed folder last, matching the search order.
  EXPECT_EQ(
      AppendInstalledDataFolder(
          AppendFolder(BuildSearchPath("\\usr\\bin", own), "\\h\\.config\\casewright\\"), own),
      ".;\\usr\\bin;\\opt\\cw\\bin\\;\\h\\.config\\casewright\\;"
      "\\opt\\cw\\bin\\..\\lib\\casewright\\");
  EXPECT_EQ(AppendFolder(".;X;", ""), ".;X;");  // no personal folder: nothing added
}

TEST(PersonalWordsInsteadTest, OnlyTheInstalledDefaultIsWrittenElsewhere) {
  const std::string own = "\\opt\\cw\\bin\\kase";
  const std::string personal = "\\h\\.config\\casewright\\";
  struct Case {
    std::string found, program, personal, expected;
  };
  // Only the first two found paths equal the installed default plus "words"; every other path, an
  // empty personal folder or a program with no folder gives an empty result.
  const Case cases[] = {
      {"\\opt\\cw\\bin\\..\\lib\\casewright\\words", own, personal, personal + "words"},
      {"\\opt\\cw\\bin\\..\\lib\\casewright\\words", own, "\\h\\c", "\\h\\c\\words"},
      {"\\opt\\cw\\bin\\words", own, personal, ""},  // beside kase: the user's own
      {"words", own, personal, ""},
      {personal + "words", own, personal, ""},
      {"\\opt\\cw\\bin\\..\\lib\\casewright\\words", own, "", ""},  // nowhere else
      {"words", "kase", personal, ""},  // no own folder, so no installed one
  };
  for (const Case& c : cases)
    EXPECT_EQ(PersonalWordsInstead(c.found, c.program, c.personal), c.expected) << c.found;
}

class FindOnSearchPathTest : public testing::Test {
 protected:
  // Each test gets a fresh empty file system, so files put by one test never reach another.
  MemoryFileSystem fs;
  std::string Find(std::string_view name, std::string_view list) {
    return FindOnSearchPath(name, list, fs);
  }
};

TEST_F(FindOnSearchPathTest, TheCurrentDirectoryComesFirstAsTheBareName) {
  fs.Put("words", "");
  fs.Put("C:\\KASE\\words", "");
  EXPECT_EQ(Find("words", ".;C:\\KASE\\"), "words");
}

TEST_F(FindOnSearchPathTest, ElementsInOrderWithSeparatorsAsNeeded) {
  fs.Put("C:\\B\\bp.xxx", "");
  fs.Put("D:bp.xxx", "");
  fs.Put("\\bp.xxx", "");
  EXPECT_EQ(Find("bp.xxx", ".;C:\\A;C:\\B;D:"), "C:\\B\\bp.xxx");
  EXPECT_EQ(Find("bp.xxx", ".;C:\\A;D:;C:\\B"), "D:bp.xxx");
  // "C:\A\" has no file, the empty element after it becomes "\", and the root copy is found before
  // "C:\B".
  EXPECT_EQ(Find("bp.xxx", ".;C:\\A\\;;C:\\B"), "\\bp.xxx");  // empty element: root
  EXPECT_EQ(Find("bp.xxx", ";C:\\B"), "\\bp.xxx");            // leading ";" too
}

TEST_F(FindOnSearchPathTest, DirectoriesAndVolumeLabelsAreSkipped) {
  fs.PutDirectory("bp.xxx");
  fs.Put("A\\bp.xxx", "", kAttrVolumeLabel);
  fs.PutDirectory("B\\bp.xxx");
  fs.Put("C\\bp.xxx", "", kAttrReadOnly | kAttrArchive);
  // The bare name is a directory, A holds a volume label and B a directory, so C is the first
  // plain file; its read-only and archive bits do not exclude it.
  EXPECT_EQ(Find("bp.xxx", ".;A;B;C"), "C\\bp.xxx");
}

TEST_F(FindOnSearchPathTest, NotFoundAndATrailingSemicolonAddsNothing) {
  fs.Put("\\KASE.CFG", "");
  // A file exists only at the root, and since a trailing ";" adds no empty element, the root is
  // never tried.
  EXPECT_TRUE(Find("KASE.CFG", ".;A;").empty());
  EXPECT_TRUE(Find("KASE.CFG", "").empty());
}

TEST_F(FindOnSearchPathTest, TheNameKeepsItsCase) {
  fs.Put("A\\WORDS", "");
  EXPECT_TRUE(Find("words", "A").empty());  // this file system matches names exactly
  fs.Put("A\\words", "");
  EXPECT_EQ(Find("words", "A"), "A\\words");
}

TEST_F(FindOnSearchPathTest, LongCandidatesAreFoundInOrder) {
  // Directories of any depth count, each in its turn: none is skipped for its length.
  std::string deep(300, 'd');
  std::string deeper = deep + "\\" + std::string(200, 'e');
  fs.Put(deeper + "\\words", "");
  fs.Put(deep + "\\words", "");
  fs.Put("E\\words", "");
  // The deeper directory is listed first and is found first although both hold "words"; in the
  // second list a 500-character element with no file is passed over.
  EXPECT_EQ(Find("words", ".;" + deeper + ";" + deep + ";E"), deeper + "\\words");
  EXPECT_EQ(Find("words", ".;" + std::string(500, 'x') + ";" + deep + ";E"), deep + "\\words");
}

}  // namespace
}  // namespace kase
