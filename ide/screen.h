#pragma once
// The text screen as the BIOS leaves it: geometry from the BIOS data area, cells of 16 bits
// (character low, attribute high) in colour text memory at B800:0000.

#include <cstdint>
#include <string_view>

#include "machine/memory.h"
#include "pascal/pascal_tokenizer.h"

namespace ide {

using pascal::SyntaxClass;

inline constexpr uint16_t kBiosDataSegment = 0x0040;
inline constexpr uint16_t kBiosColumns = 0x004A;       // word
inline constexpr uint16_t kBiosRowsMinusOne = 0x0084;  // byte
inline constexpr uint16_t kTextSegment = 0xB800;

inline constexpr uint8_t kStatusAttribute = 0x70;  // black on light grey
inline constexpr uint8_t kBlankAttribute = 0x1E;   // the editor's background: blue

struct ScreenGeometry {
  int columns = 80;
  int rows = 25;
  friend bool operator==(const ScreenGeometry&, const ScreenGeometry&) = default;
};

// Falls back to 80x25 for fields that make no sense (no columns, fewer than two rows), so a
// blank BIOS data area cannot leave the editor without a text row or a status row.
ScreenGeometry ReadGeometry(const machine::Memory& memory);

// Attribute byte of a character of the given class: a blue-background editor palette.
uint8_t AttributeOf(uint8_t syntax_class);

void PutCell(machine::Memory& memory, const ScreenGeometry& geometry, int row, int column,
             uint8_t character, uint8_t attribute);

// Writes `text` from the left edge and fills the rest of the row with blanks.
void PutRow(machine::Memory& memory, const ScreenGeometry& geometry, int row, std::string_view text,
            uint8_t attribute);

}  // namespace ide
