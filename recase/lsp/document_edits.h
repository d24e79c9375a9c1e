#pragma once
// The edits that re-case part of a document, held as a re-cased copy of the lines they fall on
// rather than as JSON values: formatting a whole document can take millions of edits, and their
// copy costs one byte per byte of text. Written as the protocol's TextEdit[] straight from the
// two texts.

#include <cstddef>
#include <string>

#include "recase/lsp/document.h"
#include "recase/lsp/json_writer.h"
#include "recase/lsp/position_encoding.h"

namespace recase::lsp {

struct RecasedLines {
  std::size_t first_line = 0;
  // The document's bytes from the start of first_line on, as the edits make them: the same
  // length, line ends in the same places.
  std::string text;
  bool changed = false;  // whether any byte differs from the document's
};

// Writes the edits that turn the document's lines into `recased` as a JSON array: one edit for
// each run of changed bytes on a line, covering only those bytes, in document order.
void WriteEdits(JsonWriter& out, const Document& document, const RecasedLines& recased,
                PositionEncoding encoding);

}  // namespace recase::lsp
