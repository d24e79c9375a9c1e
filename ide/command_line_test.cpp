#include "ide/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace ide {
namespace {

TEST(CommandLineTest, FirstArgumentThatIsNotASwitchIsTheFile) {
  struct Case {
    std::vector<std::string_view> args;
    std::optional<std::string> file;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"hello.pas"}, "hello.pas"},
      {{"-L", "", "a.pas", "b.pas"}, "a.pas"},
      {{"-only", "-switches"}, std::nullopt},
      // A leading '/' is the root of an absolute path, never a switch.
      {{"/home/me/src/unit.pas"}, "/home/me/src/unit.pas"},
      {{"-L", "/tmp/a b/x.pas", "y.pas"}, "/tmp/a b/x.pas"},
      {{"/x"}, "/x"},
      {{"../up/unit.pas", "-x"}, "../up/unit.pas"},
      {{"sub/dir/unit.pas"}, "sub/dir/unit.pas"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FileArgument(c.args), c.file);
}

}  // namespace
}  // namespace ide
