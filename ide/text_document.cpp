#include "ide/text_document.h"

namespace ide {

TextDocument ParseText(std::string_view bytes) {
  TextDocument document;
  document.lines.clear();
  std::size_t first_break = bytes.find('\n');
  if (first_break != std::string_view::npos) {
    document.ending =
        (first_break > 0 && bytes[first_break - 1] == '\r') ? LineEnding::kCrLf : LineEnding::kLf;
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t lf = bytes.find('\n', start);
    if (lf == std::string_view::npos) {
      document.lines.emplace_back(bytes.substr(start));
      return document;
    }
    std::size_t end = (lf > start && bytes[lf - 1] == '\r') ? lf - 1 : lf;
    document.lines.emplace_back(bytes.substr(start, end - start));
    start = lf + 1;
  }
}

std::string SerializeText(const TextDocument& document) {
  std::string_view separator = document.ending == LineEnding::kCrLf ? "\r\n" : "\n";
  std::string out;
  for (std::size_t i = 0; i < document.lines.size(); ++i) {
    if (i > 0) out += separator;
    out += document.lines[i];
  }
  return out;
}

}  // namespace ide
