#include "ide/screen.h"

namespace ide {

ScreenGeometry ReadGeometry(const machine::Memory& memory) {
  ScreenGeometry geometry;
  uint16_t columns = memory.Read16(kBiosDataSegment, kBiosColumns);
  int rows = memory.Read8(kBiosDataSegment, kBiosRowsMinusOne) + 1;
  if (columns > 0) geometry.columns = columns;
  if (rows >= 2) geometry.rows = rows;
  return geometry;
}

uint8_t AttributeOf(uint8_t syntax_class) {
  switch (static_cast<SyntaxClass>(syntax_class)) {
    case SyntaxClass::kComment:
      return 0x17;  // light grey
    case SyntaxClass::kReservedWord:
      return 0x1F;  // white
    case SyntaxClass::kString:
    case SyntaxClass::kNumber:
      return 0x1B;  // light cyan
    case SyntaxClass::kAssembler:
      return 0x1A;  // light green
    default:
      return 0x1E;  // yellow: identifiers, symbols, blanks
  }
}

void PutCell(machine::Memory& memory, const ScreenGeometry& geometry, int row, int column,
             uint8_t character, uint8_t attribute) {
  auto offset = static_cast<uint16_t>((row * geometry.columns + column) * 2);
  const auto cell = static_cast<uint16_t>(attribute << 8 | character);
  // Only changed cells are written: text memory is shared, and the display follows its changes.
  if (memory.Read16(kTextSegment, offset) != cell) memory.Write16(kTextSegment, offset, cell);
}

void PutRow(machine::Memory& memory, const ScreenGeometry& geometry, int row, std::string_view text,
            uint8_t attribute) {
  for (int column = 0; column < geometry.columns; ++column) {
    auto i = static_cast<std::size_t>(column);
    uint8_t character = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
    PutCell(memory, geometry, row, column, character, attribute);
  }
}

}  // namespace ide
