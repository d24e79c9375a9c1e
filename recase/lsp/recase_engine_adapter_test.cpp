/*
 * Tests of the language server's case engine and its factory against real files. Each test gets
 * its own temporary folder, writes word files and KASE.CFG settings there, then opens an engine
 * through RecaseEngineFactory with that folder as the workspace. It then checks recasing,
 * identifier and kept ranges, word changes and reloads against what lies on disk. Files must be
 * written before Open, since opening reads them; later changes on disk are seen only through
 * ReloadIfChanged.
 */
#include "recase/lsp/recase_engine_adapter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "recase/settings.h"

namespace recase::lsp {
namespace {

namespace fs = std::filesystem;

// Builds a word file's bytes as kase writes them, each word followed by CR LF: {"Inc",
// "BlockCount"} gives "Inc\r\nBlockCount\r\n", and an empty list gives an empty string.
std::string WordFile(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words)
    text += w + "\r\n";
  return text;
}

// Parent folders are made first, so one call can write into nested folders such as sub/deeper.
// Binary mode keeps the CR LF bytes as given.
void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so the file is closed and flushed before Write returns and before
  // the engine looks at it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Reads the file back byte for byte, so it can be compared exactly with WordFile's output.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class EngineAdapterTest : public testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test name, so runs in parallel and tests in one
    // run never share files.
    dir_ =
        fs::temp_directory_path() / ("recase-lsp-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever an earlier run with the same name left behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Gives the owner full rights on the folder again before removing it, so the removal can enter
    // and empty it.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  OpenedEngine Open(EngineLocation location = {}) {
    // Defaults the workspace to the test folder, as a file URI, so words and KASE.CFG written
    // there are found. The empty PATH, own directory and personal folder keep the other places out
    // of the search.
    if (location.workspace_folder.empty()) location.workspace_folder = "file://" + dir_.string();
    return RecaseEngineFactory("", "", "").Open(location);
  }
  // The line is taken by value and the returned state is dropped, so only the recased text comes
  // back.
  std::string Recase(CaseEngine& engine, std::string line, LineState state = 0) {
    engine.RecaseLine(line, state);
    return line;
  }

  fs::path dir_;
};

TEST_F(EngineAdapterTest, KeptRangesAreTheDeclarationsTheProgramCanSee) {
  OpenedEngine opened = Open();
  ASSERT_NE(opened.engine, nullptr);
  const std::string text = "type tcolor = (clred);\nvar c: tcolor;";
  using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
  // Half-open byte ranges: 5 to 11 is "tcolor" and 15 to 20 is "clred", the names declared in the
  // type. The variable c and the later use of tcolor are not kept.
  EXPECT_EQ(opened.engine->KeptRanges(text), (Ranges{{5, 11}, {15, 20}}));
}

// Each case lists the half-open byte ranges of identifiers in one line, starting from a given line
// state. For example, "program Test; begin" gives only 8 to 12, "Test".
TEST_F(EngineAdapterTest, IdentifierRangesLeaveOutReservedWordsNumbersStringsAndComments) {
  OpenedEngine opened = Open();
  ASSERT_NE(opened.engine, nullptr);
  using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
  struct Case {
    const char* line;
    LineState state;
    Ranges identifiers;
  };
  // After "{ open" the brace comment is still open, so in "still } after" only "after", at 8 to
  // 13, is an identifier.
  const LineState in_comment = opened.engine->NextLineState("{ open", 0);
  // After "asm" the next line is assembler up to "end", so "mov ax, counter" gives nothing and
  // only the x at 21 counts.
  const LineState in_asm = opened.engine->NextLineState("asm", 0);
  // In the second case the hex $FF, 12, 1.5e3 and #13 are not identifiers. In "&begin" the
  // ampersand is left out of the range, 1 to 6.
  const Case cases[] = {
      {"program Test; begin", 0, {{8, 12}}},
      {"s := 'abc' + x1; n := $FF + 12 + 1.5e3 + #13;", 0, {{0, 1}, {13, 15}, {17, 18}}},
      {"a { b } c (* d *) e // f", 0, {{0, 1}, {8, 9}, {18, 19}}},
      {"still } after", in_comment, {{8, 13}}},
      {"&begin := try", 0, {{1, 6}}},  // try is reserved, as today's compilers read it
      {"mov ax, counter end; x", in_asm, {{21, 22}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(opened.engine->IdentifierRanges(c.line, c.state), c.identifiers) << c.line;
}

// Percent escapes are decoded, %2F included, so "c%2Fd" becomes "c/d". A localhost host is
// dropped, and a cut-off escape such as "%2" stays as written.
TEST(PathOfFileUriTest, Table) {
  struct Case {
    const char* uri;
    const char* path;
  };
  const Case cases[] = {
      {"file:///home/a/b.pas", "/home/a/b.pas"},
      {"file:///tmp/a%20b/c%2Fd", "/tmp/a b/c/d"},
      {"file://localhost/etc/words", "/etc/words"},
      {"file:///x%2", "/x%2"},
      {"/plain/path", "/plain/path"},
      {"relative/words", "relative/words"},
      {"untitled://1", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PathOfFileUri(c.uri), c.path) << c.uri;
}

// The whole-text recaser is the reference. The lines fed one by one with their state carried must
// give the same text as RecaseText on all of them, including a comment over two lines, an asm
// block and a nested comment.
TEST_F(EngineAdapterTest, LinesAreRecasedAsTheWholeTextIs) {
  Write(dir_ / "words", WordFile({"WriteLn", "BlockCount"}));
  OpenedEngine opened = Open();
  ASSERT_NE(opened.engine, nullptr);
  const std::vector<std::string> lines = {"PROGRAM p; { writeln",
                                          "  blockcount } writeln(blockcount);",
                                          "asm mov ax, blockcount end;", "BEGIN x := $ff END.",
                                          // Nested, as Free Pascal's default mode reads it.
                                          "x := 1; { outer { inner } writeln", "} blockcount;"};
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  kase::WordLists words;
  // Reads the same word file the engine opened, so both sides use the same words. An empty result
  // from LoadDictionary means it was read.
  ASSERT_TRUE(LoadDictionary((dir_ / "words").string(), words).empty());
  RecaseSettings settings;
  settings.words = &words;
  // Lines alone keep nothing: the server leaves the kept ranges of the whole text itself.
  settings.keep_visible_spellings = false;
  std::string expected = RecaseText(text, settings);

  std::string joined;
  LineState state = 0;
  LineState walked = 0;
  // Each line is a copy, because RecaseLine changes it in place. NextLineState sees the line
  // before that change.
  for (std::string line : lines) {
    walked = opened.engine->NextLineState(line, walked);
    state = opened.engine->RecaseLine(line, state);
    // The state RecaseLine returns must be the one NextLineState walks to, so either can carry a
    // document forward.
    EXPECT_EQ(state, walked);
    joined += line + "\n";
  }
  EXPECT_EQ(joined, expected);
  // Makes sure something was recased, so the equality above is not met by text left as it was.
  EXPECT_NE(joined, text);
}

TEST_F(EngineAdapterTest, SettingsFromTheWorkspaceOrAsNamed) {
  // The workspace KASE.CFG makes reserved words upper case. The workspace words give BlockCount,
  // and the log counts that one word.
  Write(dir_ / "KASE.CFG", "RESERVEDWORDS=U\r\n");
  Write(dir_ / "words", WordFile({"BlockCount"}));
  Write(dir_ / "other" / "mine", WordFile({"WriteLn"}));
  Write(dir_ / "other" / "my.cfg", "IDENTIFIERS=L\r\n");
  OpenedEngine workspace = Open();
  EXPECT_EQ(Recase(*workspace.engine, "begin blockcount end"), "BEGIN BlockCount END");
  EXPECT_NE(workspace.log.find("Words: 1"), std::string::npos);

  EngineLocation named;
  // A named, relative words path is read against the workspace folder. The named settings file is
  // a URI.
  named.words_file = "other/mine";  // relative to the workspace folder
  named.config_file = "file://" + (dir_ / "other" / "my.cfg").string();
  OpenedEngine other = Open(named);
  // Under the named settings, begin and end stay lower case, so the workspace KASE.CFG is no
  // longer in effect.
  EXPECT_EQ(Recase(*other.engine, "begin writeln BlockCount end"), "begin writeln blockcount end");
  EXPECT_EQ(other.engine->FindWord("WRITELN"), "WriteLn");
  // Only the named word file is the dictionary, so the workspace's BlockCount is not found.
  EXPECT_EQ(other.engine->FindWord("blockcount"), std::nullopt);
}

// A document takes the words and KASE.CFG nearest its file, each found on its own; a file named
// by the client wins. Documents with the same settings files have the same key.
TEST_F(EngineAdapterTest, SettingsNearestTheDocumentWin) {
  Write(dir_ / "KASE.CFG", "RESERVEDWORDS=U\r\n");
  Write(dir_ / "words", WordFile({"BlockCount"}));
  // The upper-case name WORDS is still found, and the spelling BLOCKcount shows which file a
  // document got.
  Write(dir_ / "sub" / "deeper" / "WORDS", WordFile({"BLOCKcount"}));
  RecaseEngineFactory factory("", "", "");
  auto at = [&](const fs::path& document, std::string words_file = "") {
    EngineLocation location;
    location.workspace_folder = "file://" + dir_.string();
    location.document = "file://" + document.string();
    location.words_file = std::move(words_file);
    return location;
  };
  // The document's folder x holds no words, so the nearest are in sub/deeper, one folder up.
  // KASE.CFG is looked for on its own and still comes from the workspace, hence BEGIN and END.
  const EngineLocation deep = at(dir_ / "sub" / "deeper" / "x" / "a.pas");
  OpenedEngine near = factory.Open(deep);
  EXPECT_EQ(Recase(*near.engine, "begin blockcount end"), "BEGIN BLOCKcount END");
  EXPECT_NE(near.log.find((dir_ / "sub" / "deeper" / "WORDS").string()), std::string::npos);
  // Nothing lies in sub, so this document falls back to the workspace words.
  const EngineLocation shallow = at(dir_ / "sub" / "b.pas");
  OpenedEngine far = factory.Open(shallow);
  EXPECT_EQ(Recase(*far.engine, "begin blockcount end"), "BEGIN BlockCount END");
  EXPECT_NE(factory.KeyOf(deep), factory.KeyOf(shallow));
  // Two documents in the same folder find the same settings files, so they share a key.
  EXPECT_EQ(factory.KeyOf(shallow), factory.KeyOf(at(dir_ / "sub" / "c.pas")));
  // A word added goes to the file the document's words came from.
  EXPECT_EQ(near.engine->AddWord("Zebra").status, WordChangeStatus::kChanged);
  EXPECT_EQ(Read(dir_ / "sub" / "deeper" / "WORDS"), WordFile({"BLOCKcount", "Zebra"}));
  EXPECT_EQ(Read(dir_ / "words"), WordFile({"BlockCount"}));
  // Named in the initialization options: that file, wherever the document lies.
  OpenedEngine named =
      factory.Open(at(dir_ / "sub" / "deeper" / "a.pas", (dir_ / "words").string()));
  EXPECT_EQ(Recase(*named.engine, "begin blockcount end"), "BEGIN BlockCount END");
}

TEST_F(EngineAdapterTest, AddAndRemoveRewriteTheWordFileAsKaseWritesIt) {
  // The file is rewritten in the lists' order, not its own, so adding WriteLn to Inc and
  // BlockCount gives BlockCount, WriteLn, Inc.
  Write(dir_ / "words", WordFile({"Inc", "BlockCount"}));
  OpenedEngine opened = Open();
  CaseEngine& engine = *opened.engine;
  EXPECT_EQ(engine.AddWord("WriteLn").status, WordChangeStatus::kChanged);
  EXPECT_EQ(Read(dir_ / "words"), WordFile({"BlockCount", "WriteLn", "Inc"}));
  // A new spelling of a word already there replaces the old one rather than adding a line. The
  // same spelling again is no change.
  EXPECT_EQ(engine.AddWord("WRITELN").status, WordChangeStatus::kChanged);  // another spelling
  EXPECT_EQ(Read(dir_ / "words"), WordFile({"BlockCount", "WRITELN", "Inc"}));
  EXPECT_EQ(engine.AddWord("WRITELN").status, WordChangeStatus::kUnchanged);
  // Removal matches a word in any case, and removing a word that is not there is no change.
  EXPECT_EQ(engine.RemoveWord("blockcount").status, WordChangeStatus::kChanged);
  EXPECT_EQ(Read(dir_ / "words"), WordFile({"WRITELN", "Inc"}));
  EXPECT_EQ(engine.RemoveWord("blockcount").status, WordChangeStatus::kUnchanged);
  // With BlockCount gone, the unknown word comes out upper case, as in the test below where no
  // word file exists.
  EXPECT_EQ(Recase(engine, "writeln(blockcount)"), "WRITELN(BLOCKCOUNT)");
  // A single letter, an underscore, a digit or a non-ASCII byte each make the text no word, for
  // adding and for removing alike.
  for (const char* bad : {"a", "my_var", "x1", "caf\xC3\xA9"}) {
    EXPECT_EQ(engine.AddWord(bad).status, WordChangeStatus::kNotAWord) << bad;
    EXPECT_EQ(engine.RemoveWord(bad).status, WordChangeStatus::kNotAWord) << bad;
  }
  // Our own saves are no change from outside.
  EXPECT_EQ(engine.ReloadIfChanged(), "");
}

// The word file is a link to the real dictionary, shared with another user: a word added goes
// to the real file, the link stays, and the file keeps its mode (and, for root, its owner).
TEST_F(EngineAdapterTest, AWordFileBehindALinkKeepsLinkModeAndOwner) {
  Write(dir_ / "shared" / "words", WordFile({"BlockCount"}));
  const std::string real = (dir_ / "shared" / "words").string();
  const bool root = geteuid() == 0;
  // Only root can hand the file to another owner. For other users the owner check is skipped.
  if (root) {
    ASSERT_EQ(chown(real.c_str(), 1234, 1234), 0);
  }
  ASSERT_EQ(chmod(real.c_str(), 0664), 0);
  // A relative link, as a user would make it, from the workspace's words to the shared file.
  fs::create_symlink("shared/words", dir_ / "words");
  OpenedEngine opened = Open();
  ASSERT_EQ(opened.engine->AddWord("WriteLn").status, WordChangeStatus::kChanged);
  EXPECT_TRUE(fs::is_symlink(dir_ / "words"));
  EXPECT_EQ(Read(real), WordFile({"BlockCount", "WriteLn"}));
  struct stat st {};
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  // Masks the permission bits, setuid, setgid and sticky included, so only the mode is compared.
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 1234u);
  }
}

TEST_F(EngineAdapterTest, AFailedSaveLeavesTheDictionaryAsTheFileHasIt) {
  Write(dir_ / "words", WordFile({"BlockCount"}));
  OpenedEngine opened = Open();
  CaseEngine& engine = *opened.engine;
  // A read-only file makes every save fail. Each change below must leave the lists as the file has
  // them.
  fs::permissions(dir_ / "words", fs::perms::owner_read | fs::perms::group_read);
  WordChange added = engine.AddWord("WriteLn");
  EXPECT_EQ(added.status, WordChangeStatus::kSaveFailed);
  EXPECT_NE(added.detail.find((dir_ / "words").string()), std::string::npos);
  EXPECT_EQ(engine.FindWord("writeln"), std::nullopt);
  // A refused new spelling keeps the old one in the lists, and a refused removal keeps the word.
  EXPECT_EQ(engine.AddWord("BLOCKCOUNT").status, WordChangeStatus::kSaveFailed);
  EXPECT_EQ(engine.FindWord("blockcount"), "BlockCount");
  EXPECT_EQ(engine.RemoveWord("BlockCount").status, WordChangeStatus::kSaveFailed);
  EXPECT_EQ(engine.FindWord("blockcount"), "BlockCount");
  EXPECT_EQ(Read(dir_ / "words"), WordFile({"BlockCount"}));
}

TEST_F(EngineAdapterTest, AWordFileThatCannotBeReadIsNeverOverwritten) {
  // A folder stands where the word file should be: it is found, but it cannot be read.
  fs::create_directories(dir_ / "words" / "inside");  // found, but no file to read
  EngineLocation location;
  location.words_file = (dir_ / "words").string();
  OpenedEngine opened = Open(location);
  ASSERT_NE(opened.engine, nullptr);
  EXPECT_NE(opened.log.find("Cannot read"), std::string::npos);
  EXPECT_EQ(opened.engine->AddWord("Zebra").status, WordChangeStatus::kSaveFailed);
  // The refused change left the folder and its contents in place.
  EXPECT_TRUE(fs::is_directory(dir_ / "words" / "inside"));
}

TEST_F(EngineAdapterTest, WithNoWordFileTheFirstWordAddedCreatesOneInTheWorkspace) {
  OpenedEngine opened = Open();
  ASSERT_NE(opened.engine, nullptr);
  // With no word file anywhere, an unknown word comes out upper case.
  EXPECT_EQ(Recase(*opened.engine, "blockcount"), "BLOCKCOUNT");
  EXPECT_EQ(opened.engine->AddWord("BlockCount").status, WordChangeStatus::kChanged);
  EXPECT_EQ(Read(dir_ / "words"), WordFile({"BlockCount"}));
}

// An installed tree (bin, lib/casewright) and a home: a change of the installed default words
// creates the user's own word file (its folder too) with the default's words and the change,
// leaving the default as it was; a server started later finds the user's file first.
TEST_F(EngineAdapterTest, ChangesOfTheInstalledDefaultGoToThePersonalWords) {
  const fs::path installed = dir_ / "usr" / "lib" / "casewright" / "words";
  Write(installed, WordFile({"BlockCount"}));
  fs::create_directories(dir_ / "usr" / "bin");
  fs::create_directories(dir_ / "ws");
  // Directories are passed with a trailing slash. The installed words lie under lib/casewright
  // beside the bin folder given here.
  const std::string own = (dir_ / "usr" / "bin").string() + "/";
  const fs::path home_config = dir_ / "home" / ".config" / "casewright";
  const fs::path personal = home_config / "words";
  RecaseEngineFactory factory("", own, home_config.string() + "/");
  EngineLocation location;
  location.workspace_folder = "file://" + (dir_ / "ws").string();

  OpenedEngine opened = factory.Open(location);
  ASSERT_NE(opened.engine, nullptr);
  EXPECT_NE(opened.log.find("go to \"" + personal.string() + "\""), std::string::npos)
      << opened.log;
  WordChange added = opened.engine->AddWord("WriteLn");
  EXPECT_EQ(added.status, WordChangeStatus::kChanged);
  EXPECT_EQ(added.detail, "Added WriteLn to " + personal.string());
  EXPECT_EQ(Read(personal), WordFile({"BlockCount", "WriteLn"}));
  EXPECT_EQ(Read(installed), WordFile({"BlockCount"}));
  // The user's folder is made for the owner alone, with mode 0700.
  EXPECT_EQ(fs::status(home_config).permissions() & fs::perms::all, fs::perms::owner_all);
  // Later changes go to the user's file, and it is not read again for its own writes.
  EXPECT_EQ(opened.engine->RemoveWord("blockcount").status, WordChangeStatus::kChanged);
  EXPECT_EQ(Read(personal), WordFile({"WriteLn"}));
  EXPECT_EQ(opened.engine->ReloadIfChanged(), "");
  EXPECT_EQ(Read(installed), WordFile({"BlockCount"}));

  // A new factory with the same folders now finds the user's file first, and logs no place for
  // changes to go.
  OpenedEngine later = RecaseEngineFactory("", own, home_config.string() + "/").Open(location);
  EXPECT_NE(later.log.find("Words: 1 from \"" + personal.string() + "\""), std::string::npos)
      << later.log;
  EXPECT_EQ(later.log.find("go to"), std::string::npos) << later.log;
}

// The user's own words made by another program (kase's popup) after the server read the
// default are read on the next check, and changes are made to them.
TEST_F(EngineAdapterTest, PersonalWordsMadeMeanwhileAreReadAndChanged) {
  const fs::path installed = dir_ / "usr" / "lib" / "casewright" / "words";
  Write(installed, WordFile({"BlockCount"}));
  fs::create_directories(dir_ / "usr" / "bin");
  const fs::path home_config = dir_ / "cfg" / "casewright";
  RecaseEngineFactory factory("", (dir_ / "usr" / "bin").string() + "/",
                              home_config.string() + "/");
  // No workspace or document is given, so only the installed default is found.
  OpenedEngine opened = factory.Open({});
  ASSERT_NE(opened.engine, nullptr);
  CaseEngine& engine = *opened.engine;
  EXPECT_EQ(Recase(engine, "blockcount"), "BlockCount");

  // Another program writes the user's file after the server opened. The next check reads it and
  // reports 2 words.
  Write(home_config / "words", WordFile({"BlockCount", "ZebraCount"}));
  EXPECT_NE(engine.ReloadIfChanged().find("2 words"), std::string::npos);
  EXPECT_EQ(Recase(engine, "zebracount"), "ZebraCount");
  EXPECT_EQ(engine.AddWord("WriteLn").status, WordChangeStatus::kChanged);
  EXPECT_EQ(Read(home_config / "words"), WordFile({"BlockCount", "ZebraCount", "WriteLn"}));
  EXPECT_EQ(Read(installed), WordFile({"BlockCount"}));
}

TEST_F(EngineAdapterTest, ChangesOnDiskAreReadOnTheNextCheck) {
  Write(dir_ / "words", WordFile({"BlockCount"}));
  OpenedEngine opened = Open();
  CaseEngine& engine = *opened.engine;
  EXPECT_EQ(engine.ReloadIfChanged(), "");
  // Same size and, likely, the same time stamp: the new inode tells it apart.
  Write(dir_ / "words.new", WordFile({"ZebraCount"}));
  fs::rename(dir_ / "words.new", dir_ / "words");
  EXPECT_NE(engine.ReloadIfChanged().find("1 words"), std::string::npos);
  EXPECT_EQ(Recase(engine, "blockcount zebracount"), "BLOCKCOUNT ZebraCount");
  // A file that is gone, or that cannot be read, leaves the words in use.
  fs::remove(dir_ / "words");
  // A file that is gone leaves the words in use and reports nothing.
  EXPECT_EQ(engine.ReloadIfChanged(), "");
  fs::create_directories(dir_ / "words");
  // A folder at the path is reported once as unreadable, and then not again until the stamp
  // changes.
  EXPECT_NE(engine.ReloadIfChanged().find("cannot be read"), std::string::npos);
  EXPECT_EQ(engine.ReloadIfChanged(), "");  // not tried again until it changes
  EXPECT_EQ(Recase(engine, "zebracount"), "ZebraCount");
}

TEST_F(EngineAdapterTest, AFullListRefusesANewWordButTakesANewSpelling) {
  std::vector<std::string> words;
  // Fills the list with three-letter words aaa, aab and so on. Each loop level stops at
  // kase::kListLimit.
  for (char a = 'a'; a <= 'z' && words.size() < kase::kListLimit; ++a)
    for (char b = 'a'; b <= 'z' && words.size() < kase::kListLimit; ++b)
      for (char c = 'a'; c <= 'z' && words.size() < kase::kListLimit; ++c)
        words.push_back(std::string{a, b, c});
  Write(dir_ / "words", WordFile(words));
  OpenedEngine opened = Open();
  // A new word beyond the limit is refused and not added.
  EXPECT_EQ(opened.engine->AddWord("Zzz").status, WordChangeStatus::kListFull);
  EXPECT_EQ(opened.engine->FindWord("zzz"), std::nullopt);
  // abc is already in the full list, so Abc is only a new spelling and is taken.
  EXPECT_EQ(opened.engine->AddWord("Abc").status, WordChangeStatus::kChanged);
  EXPECT_EQ(opened.engine->FindWord("ABC"), "Abc");
}

}  // namespace
}  // namespace recase::lsp
