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

// A large document's formatting notes many identifiers: each keeps its own spellings however
// full the table gets, and identifiers of the same letters are one.
TEST(TypedSpellingsTest, ManyIdentifiersEachKeepTheirSpelling) {
  TypedSpellings spellings;
  const auto name = [](int i, bool upper) {
    std::string word = upper ? "ID" : "id";
    for (int n = i; n > 0; n /= 26)
      word += static_cast<char>((upper ? 'A' : 'a') + n % 26);
    return word;
  };
  const int kCount = 20000;
  for (int i = 0; i < kCount; ++i)
    spellings.NoteRecased(name(i, false), name(i, true));
  spellings.NoteRecased("ID", "id");                // "id" is name(0, false): re-cased back
  spellings.NoteRecased("mycounter", "MyCounter");  // not the same letters as any other
  spellings.NoteRecased("zz", "ZZZ");               // not the same letters: ignored
  for (int i = 1; i < kCount; i += 997) {
    EXPECT_EQ(spellings.TypedFor(name(i, true)), name(i, false)) << i;
    EXPECT_EQ(spellings.TypedFor(name(i, false)), name(i, false)) << i;  // not what was made
  }
  EXPECT_EQ(spellings.TypedFor("id"), "id");  // typed "id", made "ID", then "id" again
  EXPECT_EQ(spellings.TypedFor("MyCounter"), "mycounter");
  EXPECT_EQ(spellings.TypedFor("ZZZ"), "ZZZ");
}

}  // namespace
}  // namespace recase::lsp
