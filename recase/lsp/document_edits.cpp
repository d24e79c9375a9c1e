#include "recase/lsp/document_edits.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace recase::lsp {

using namespace std::string_view_literals;

void WriteEdits(JsonWriter& out, const Document& document, const RecasedLines& recased,
                PositionEncoding encoding) {
  out.Raw("["sv);
  bool first_edit = true;
  const std::size_t base = document.LineStart(recased.first_line);
  for (std::size_t line = recased.first_line; line < document.line_count(); ++line) {
    const std::size_t start = document.LineStart(line) - base;
    if (start >= recased.text.size()) break;
    const std::string_view original = document.Line(line);
    const std::string_view changed = std::string_view(recased.text).substr(start, original.size());
    if (std::memcmp(original.data(), changed.data(), changed.size()) == 0) continue;
    ColumnWalker columns(original, encoding);
    char digits[24];  // the line's number, the same in each of its edits
    const std::string_view line_number(
        digits,
        static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, line).ptr - digits));
    for (std::size_t i = 0; i < changed.size();) {
      if (original[i] == changed[i]) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < changed.size() && original[j] != changed[j])
        ++j;
      out.Raw(first_edit ? R"({"range":{"start":{"line":)"sv : R"(,{"range":{"start":{"line":)"sv);
      first_edit = false;
      out.Raw(line_number).Raw(R"(,"character":)"sv).Number(columns.ColumnOf(i));
      out.Raw(R"(},"end":{"line":)"sv).Raw(line_number).Raw(R"(,"character":)"sv);
      out.Number(columns.ColumnOf(j)).Raw(R"(}},"newText":)"sv);
      out.String(changed.substr(i, j - i)).Raw("}"sv);
      i = j;
    }
  }
  out.Raw("]"sv);
}

}  // namespace recase::lsp
