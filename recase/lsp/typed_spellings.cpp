#include "recase/lsp/typed_spellings.h"

namespace recase::lsp {

namespace {

std::string Folded(std::string_view word) {
  std::string folded(word);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

}  // namespace

void TypedSpellings::NoteRecased(std::string_view before, std::string_view after) {
  if (before == after) return;
  Spellings& spellings = by_letters_[Folded(before)];
  if (spellings.made != before) spellings.typed = before;
  spellings.made = after;
}

std::string TypedSpellings::TypedFor(std::string_view current) const {
  auto it = by_letters_.find(Folded(current));
  if (it == by_letters_.end() || it->second.made != current) return std::string(current);
  return it->second.typed;
}

}  // namespace recase::lsp
