#include "recase/lsp/typed_spellings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace recase::lsp {
namespace {

TEST(TypedSpellingsTest, TheSpellingBeforeTheServersEditsIsGivenForWhatTheyMade) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> recased;  // before, after
    const char* current;
    const char* typed;
  };
  const Case cases[] = {
      {"never re-cased", {}, "MyCounter", "MyCounter"},
      {"re-cased once", {{"mycounter", "MYCOUNTER"}}, "MYCOUNTER", "mycounter"},
      {"the user changed it since", {{"mycounter", "MYCOUNTER"}}, "MyCounter", "MyCounter"},
      {"other letters", {{"mycounter", "MYCOUNTER"}}, "COUNTER", "COUNTER"},
      {"re-cased again from what the server made",
       {{"mycounter", "MYCOUNTER"}, {"MYCOUNTER", "MyCounter"}},
       "MyCounter",
       "mycounter"},
      {"typed again and re-cased",
       {{"mycounter", "MYCOUNTER"}, {"myCounter", "MYCOUNTER"}},
       "MYCOUNTER",
       "myCounter"},
      {"no change is no edit", {{"MYCOUNTER", "MYCOUNTER"}}, "MYCOUNTER", "MYCOUNTER"},
  };
  for (const Case& c : cases) {
    TypedSpellings spellings;
    for (const auto& [before, after] : c.recased)
      spellings.NoteRecased(before, after);
    EXPECT_EQ(spellings.TypedFor(c.current), c.typed) << c.name;
  }
}

}  // namespace
}  // namespace recase::lsp
