#pragma once
// A unified diff between a text and its re-cased form. Re-casing keeps every line and line end
// where it was, so line i of one text is line i of the other and the diff needs no search.

#include <string>
#include <string_view>

namespace recase {

// "--- PATH", "+++ PATH" and hunks with three lines of context; empty when the texts are equal.
// `before` and `after` must have the same length and the same line ends.
std::string UnifiedDiff(std::string_view path, std::string_view before, std::string_view after);

}  // namespace recase
