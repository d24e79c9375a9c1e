#pragma once
// Code page 866, the PC's Cyrillic code page, against Unicode: what text memory's characters
// look like on a UTF-8 terminal, and which characters typed on one the PC has.

#include <cstdint>
#include <optional>
#include <string_view>

namespace machine {

// The UTF-8 form of a CP866 character. Positions 01h-1Fh and 7Fh show the PC's glyphs for
// them (☺, ♪, ▲, ⌂ …); 00h shows as a space, as on a PC screen.
std::string_view Cp866ToUtf8(uint8_t character);

// The character of 80h-FFh that shows `code_point` (Cyrillic letters, box drawing, signs);
// nullopt when the upper half has none.
std::optional<uint8_t> Cp866FromCodePoint(char32_t code_point);

}  // namespace machine
