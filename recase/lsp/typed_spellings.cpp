#include "recase/lsp/typed_spellings.h"

namespace recase::lsp {

namespace {

char Folded(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// FNV-1a of the letters without regard to case.
uint32_t FoldedHash(std::string_view word) {
  uint32_t hash = 2166136261u;
  for (char c : word)
    hash = (hash ^ static_cast<uint8_t>(Folded(c))) * 16777619u;
  return hash;
}

bool EqualFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;  // most often the same spelling is noted again
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Folded(a[i]) != Folded(b[i])) return false;
  return true;
}

}  // namespace

std::size_t TypedSpellings::SlotOf(std::string_view word, uint32_t hash) const {
  const std::size_t mask = table_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const Entry& entry = table_[slot];
    if (entry.length == 0) return slot;
    if (entry.hash == hash &&
        EqualFolded(std::string_view(spellings_).substr(entry.offset, entry.length), word))
      return slot;
  }
}

void TypedSpellings::Grow() {
  std::vector<Entry> old = std::move(table_);
  table_.assign(old.empty() ? 64 : old.size() * 2, Entry{});
  const std::size_t mask = table_.size() - 1;
  for (const Entry& entry : old) {
    if (entry.length == 0) continue;
    std::size_t slot = entry.hash & mask;
    while (table_[slot].length != 0)
      slot = (slot + 1) & mask;
    table_[slot] = entry;
  }
}

void TypedSpellings::NoteRecased(std::string_view before, std::string_view after) {
  if (before == after || before.size() != after.size() || !EqualFolded(before, after)) return;
  if ((count_ + 1) * 2 > table_.size()) Grow();  // at most half full: short probes
  const uint32_t hash = FoldedHash(before);
  Entry& entry = table_[SlotOf(before, hash)];
  if (entry.length == 0) {
    entry = {spellings_.size(), static_cast<uint32_t>(before.size()), hash};
    spellings_.append(before).append(after);
    ++count_;
    return;
  }
  char* typed = spellings_.data() + entry.offset;
  char* made = typed + entry.length;
  if (std::string_view(made, entry.length) != before) before.copy(typed, before.size());
  after.copy(made, after.size());
}

std::string TypedSpellings::TypedFor(std::string_view current) const {
  if (table_.empty() || current.empty()) return std::string(current);
  const Entry& entry = table_[SlotOf(current, FoldedHash(current))];
  if (entry.length == 0) return std::string(current);
  const std::string_view typed = std::string_view(spellings_).substr(entry.offset, entry.length);
  const std::string_view made =
      std::string_view(spellings_).substr(entry.offset + entry.length, entry.length);
  return made == current ? std::string(typed) : std::string(current);
}

}  // namespace recase::lsp
