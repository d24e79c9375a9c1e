#include "kase/launcher/search_path.h"

#include <gtest/gtest.h>

#include <string>

#include "kase/testing/memory_file_system.h"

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
    EXPECT_EQ(BuildSearchPath(c.path, c.program).str(), c.expected);
}

TEST(BuildSearchPathTest, ALongPathCutsOffTheOwnDirectory) {
  std::string path(250, 'p');
  Text list = BuildSearchPath(path, "C:\\KASE\\KASE.EXE");
  EXPECT_EQ(list.size(), 255u);
  EXPECT_EQ(list.view().substr(252), std::string_view(";C:"));
}

class FindOnSearchPathTest : public testing::Test {
 protected:
  MemoryFileSystem fs;
  Text Find(std::string_view name, std::string_view list) {
    return FindOnSearchPath(name, Text(list), fs);
  }
};

TEST_F(FindOnSearchPathTest, TheCurrentDirectoryComesFirstAsTheBareName) {
  fs.Put("words", "");
  fs.Put("C:\\KASE\\words", "");
  EXPECT_EQ(Find("words", ".;C:\\KASE\\").str(), "words");
}

TEST_F(FindOnSearchPathTest, ElementsInOrderWithSeparatorsAsNeeded) {
  fs.Put("C:\\B\\bp.xxx", "");
  fs.Put("D:bp.xxx", "");
  fs.Put("\\bp.xxx", "");
  EXPECT_EQ(Find("bp.xxx", ".;C:\\A;C:\\B;D:").str(), "C:\\B\\bp.xxx");
  EXPECT_EQ(Find("bp.xxx", ".;C:\\A;D:;C:\\B").str(), "D:bp.xxx");
  EXPECT_EQ(Find("bp.xxx", ".;C:\\A\\;;C:\\B").str(), "\\bp.xxx");  // empty element: root
  EXPECT_EQ(Find("bp.xxx", ";C:\\B").str(), "\\bp.xxx");            // leading ";" too
}

TEST_F(FindOnSearchPathTest, DirectoriesAndVolumeLabelsAreSkipped) {
  fs.PutDirectory("bp.xxx");
  fs.Put("A\\bp.xxx", "", kAttrVolumeLabel);
  fs.PutDirectory("B\\bp.xxx");
  fs.Put("C\\bp.xxx", "", kAttrReadOnly | kAttrArchive);
  EXPECT_EQ(Find("bp.xxx", ".;A;B;C").str(), "C\\bp.xxx");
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
  EXPECT_EQ(Find("words", "A").str(), "A\\words");
}

TEST_F(FindOnSearchPathTest, CandidatesLongerThan255AreSkipped) {
  std::string deep(251, 'd');
  fs.Put(deep + "\\words", "");  // 257 characters: no text can name it
  fs.Put("E\\words", "");
  Text list = Text(".;") + deep + ";E";
  ASSERT_EQ(list.size(), 255u);
  EXPECT_EQ(FindOnSearchPath("words", list, fs).str(), "E\\words");
}

}  // namespace
}  // namespace kase
