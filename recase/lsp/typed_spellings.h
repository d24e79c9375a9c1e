#pragma once
// The spellings the user typed, for identifiers the server's own re-casing changed: after
// `mycounter` was re-cased to `MYCOUNTER`, the code actions offer `mycounter`, the spelling the
// user meant. Kept per document, by the identifier's letters without regard to case (the last
// re-casing of those letters wins).

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace recase::lsp {

class TypedSpellings {
 public:
  // The server's edits turn the identifier `before` into `after` (the same letters in another
  // case). When `before` is itself what an earlier edit made, the spelling typed stays.
  void NoteRecased(std::string_view before, std::string_view after);
  // The spelling typed for the identifier that reads `current`: what it was before the server
  // re-cased it into `current`; `current` itself when the server did not make it so (the user
  // typed it, or changed it since).
  std::string TypedFor(std::string_view current) const;

 private:
  struct Spellings {
    std::string typed;
    std::string made;  // what the server's last edit made of it
  };
  std::map<std::string, Spellings, std::less<>> by_letters_;  // keys in lower case
};

}  // namespace recase::lsp
