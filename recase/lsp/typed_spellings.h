#pragma once
// The spellings the user typed, for identifiers the server's own re-casing changed: after
// `mycounter` was re-cased to `MYCOUNTER`, the code actions offer `mycounter`, the spelling the
// user meant. Kept per document, by the identifier's letters without regard to case (the last
// re-casing of those letters wins). Formatting a large document notes millions of identifiers,
// so each distinct one costs its two spellings and a slot of a hash table, no more.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace recase::lsp {

class TypedSpellings {
 public:
  // The server's edits turn the identifier `before` into `after` (the same letters in another
  // case; anything else is ignored). When `before` is itself what an earlier edit made, the
  // spelling typed stays.
  void NoteRecased(std::string_view before, std::string_view after);
  // The spelling typed for the identifier that reads `current`: what it was before the server
  // re-cased it into `current`; `current` itself when the server did not make it so (the user
  // typed it, or changed it since).
  std::string TypedFor(std::string_view current) const;

 private:
  // One identifier: the spelling typed and the one made, side by side in spellings_.
  struct Entry {
    uint64_t offset = 0;
    uint32_t length = 0;  // 0: a free slot
    uint32_t hash = 0;
  };
  // The slot holding the identifier with `word`'s letters, or the free slot where it would go.
  std::size_t SlotOf(std::string_view word, uint32_t hash) const;
  void Grow();

  std::vector<Entry> table_;  // open addressing; its size a power of two
  std::size_t count_ = 0;
  std::string spellings_;
};

}  // namespace recase::lsp
