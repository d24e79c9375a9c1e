#include "ide/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace ide {
namespace {

TEST(CommandLineTest, FirstArgumentThatIsNotASwitch) {
  struct Case {
    std::vector<std::string_view> args;
    std::optional<std::string> file;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"hello.pas"}, "hello.pas"},
      {{"/x", "-L", "", "a.pas", "b.pas"}, "a.pas"},
      {{"/only", "-switches"}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FileArgument(c.args), c.file);
}

}  // namespace
}  // namespace ide
