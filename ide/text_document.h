#pragma once
// A text file as lines, remembering whether its lines end in CR LF or LF so that saving writes
// them back the way they came.

#include <string>
#include <string_view>
#include <vector>

namespace ide {

enum class LineEnding { kCrLf, kLf };

struct TextDocument {
  // Never empty: an empty file is one empty line. A file that ends with a line break has an
  // empty last line, so loading and saving give back the same bytes.
  std::vector<std::string> lines{std::string()};
  LineEnding ending = LineEnding::kCrLf;
};

// Splits at LF, dropping a CR right before it. The first line break decides the ending; a file
// without any line break gets CR LF. A CR that is not before an LF stays in its line.
TextDocument ParseText(std::string_view bytes);

std::string SerializeText(const TextDocument& document);

}  // namespace ide
