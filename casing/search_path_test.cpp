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
  std::string path(400, 'p');
  std::string list = BuildSearchPath(path, "C:\\KASE\\KASE.EXE");
  EXPECT_EQ(list, ".;" + path + ";C:\\KASE\\");
}

TEST(AppendInstalledDataFolderTest, TheFolderBesideTheOwnDirectoryComesLast) {
  struct Case {
    std::string list, program, expected;
  };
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

class FindOnSearchPathTest : public testing::Test {
 protected:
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
  EXPECT_EQ(Find("bp.xxx", ".;C:\\A\\;;C:\\B"), "\\bp.xxx");  // empty element: root
  EXPECT_EQ(Find("bp.xxx", ";C:\\B"), "\\bp.xxx");            // leading ";" too
}

TEST_F(FindOnSearchPathTest, DirectoriesAndVolumeLabelsAreSkipped) {
  fs.PutDirectory("bp.xxx");
  fs.Put("A\\bp.xxx", "", kAttrVolumeLabel);
  fs.PutDirectory("B\\bp.xxx");
  fs.Put("C\\bp.xxx", "", kAttrReadOnly | kAttrArchive);
  EXPECT_EQ(Find("bp.xxx", ".;A;B;C"), "C\\bp.xxx");
}

TEST_F(FindOnSearchPathTest, NotFoundAndATrailingSemicolonAddsNothing) {
  fs.Put("\\KASE.CFG", "");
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
  EXPECT_EQ(Find("words", ".;" + deeper + ";" + deep + ";E"), deeper + "\\words");
  EXPECT_EQ(Find("words", ".;" + std::string(500, 'x') + ";" + deep + ";E"), deep + "\\words");
}

}  // namespace
}  // namespace kase
