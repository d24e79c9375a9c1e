#pragma once
// A unified diff between a text and its re-cased form. Re-casing keeps every line and line end
// where it was, so line i of one text is line i of the other and the diff needs no search.

#include <string>
#include <string_view>

namespace recase {

// Plain text, or coloured for a terminal as diff tools colour it: the file's header lines bold,
// hunk headers cyan, removed lines red, added lines green (each line's colour ends before its
// line end, so a pager shows it line by line).
enum class DiffColour { kNone, kTerminal };

// "--- PATH", "+++ PATH" and hunks with three lines of context; empty when the texts are equal.
// `before` and `after` must have the same length and the same line ends.
std::string UnifiedDiff(std::string_view path, std::string_view before, std::string_view after,
                        DiffColour colour = DiffColour::kNone);

}  // namespace recase
