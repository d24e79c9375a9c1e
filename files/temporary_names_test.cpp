#include "files/temporary_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace files {
namespace {

namespace fs = std::filesystem;

// A process id that ran and has ended.
pid_t EndedPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

std::string Hex(uint32_t value) {
  char text[9];
  snprintf(text, sizeof text, "%08x", value);
  return text;
}

TEST(TemporaryNamesTest, ANameTellsItsGiverAndStaysWithinOneName) {
  for (const std::string& target : {std::string("words"), std::string(255, 'n')}) {
    const std::string name = TemporaryNameFor(target);
    EXPECT_EQ(name.front(), '.');
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name.substr(1, 5), target.substr(0, 5));
    EXPECT_EQ(GiverOfTemporaryName(name), (NameGiver{ThisHost(), getpid()}));
  }
  EXPECT_NE(TemporaryNameFor("words"), TemporaryNameFor("words"));
}

TEST(TemporaryNamesTest, OnlyTheFormsOfTheseProgramsHaveAGiver) {
  const struct {
    std::string name;
    std::optional<NameGiver> giver;
  } cases[] = {
      {".words.~0000abcd-123-deadbeef", NameGiver{0xabcd, 123}},
      {".a.b.~ffffffff-1-00000000", NameGiver{0xffffffff, 1}},
      {".kase-words-4321-0", NameGiver{ThisHost(), 4321}},
      {".unit.pas.recase-77-3-123456", NameGiver{ThisHost(), 77}},
      {"words.~0000abcd-123-deadbeef", std::nullopt},   // not hidden
      {".words.~0000abcg-123-deadbeef", std::nullopt},  // not hexadecimal
      {".words.~0000abcd-123-deadbee", std::nullopt},   // random part too short
      {".words.~0000abcd--deadbeef", std::nullopt},
      {".words.~0000abcd-0-deadbeef", std::nullopt},
      {".kase-words-notes", std::nullopt},
      {".kase-words-12-x", std::nullopt},
      {".unit.pas.recase-77-3", std::nullopt},
      {"words", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GiverOfTemporaryName(c.name), c.giver) << c.name;
}

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// Only the files of writers of this machine that no longer run go; a running writer's file, another
// machine's, a folder and a link under such a name, and every other name stay.
TEST(TemporaryNamesTest, RemovesTheFilesOfEndedWritersOfThisMachineOnly) {
  char pattern[] = "/tmp/files-strays-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  const pid_t ended = EndedPid();
  const std::string host = Hex(ThisHost()), other_host = Hex(ThisHost() ^ 1);
  const std::string ended_name = ".words.~" + host + "-" + std::to_string(ended) + "-00000001";
  const std::string running = ".words.~" + host + "-" + std::to_string(getpid()) + "-00000002";
  const std::string elsewhere = ".words.~" + other_host + "-" + std::to_string(ended) + "-00000003";
  const std::string old_kase = ".kase-words-" + std::to_string(ended) + "-0";
  const std::string old_recase = ".a.pas.recase-" + std::to_string(ended) + "-0-99";
  const std::string folder = ".dir.~" + host + "-" + std::to_string(ended) + "-00000004";
  const std::string link = ".lnk.~" + host + "-" + std::to_string(ended) + "-00000005";
  for (const std::string& name : {ended_name, running, elsewhere, old_kase, old_recase,
                                  std::string("words"), std::string(".kase-words-notes")})
    std::ofstream(dir / name) << "x";
  fs::create_directory(dir / folder);
  fs::create_symlink("words", dir / link);

  const int fd = open(dir.c_str(), O_PATH | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  RemoveStrays(fd);
  close(fd);
  EXPECT_EQ(Names(dir), (std::set<std::string>{running, elsewhere, "words", ".kase-words-notes",
                                               folder, link}));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace files
