#include "machine/terminal_cp866.h"

#include <array>

namespace machine {
namespace {

// Code points of CP866. 00h-7Fh are ASCII except the control positions, which carry the PC's
// glyphs; 80h-FFh are the Cyrillic letters, the box-drawing and block characters of the PC
// and a few signs.
// clang-format off
constexpr std::array<char32_t, 256> kCp866 = {
    // 00h-1Fh: the PC's glyphs for the control positions (00h blank)
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    // 20h-7Fh: ASCII, 7Fh the house
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    // 80h-AFh: Cyrillic capitals, then small letters а-п
    U'А', U'Б', U'В', U'Г', U'Д', U'Е', U'Ж', U'З', U'И', U'Й', U'К', U'Л', U'М', U'Н', U'О', U'П',
    U'Р', U'С', U'Т', U'У', U'Ф', U'Х', U'Ц', U'Ч', U'Ш', U'Щ', U'Ъ', U'Ы', U'Ь', U'Э', U'Ю', U'Я',
    U'а', U'б', U'в', U'г', U'д', U'е', U'ж', U'з', U'и', U'й', U'к', U'л', U'м', U'н', U'о', U'п',
    // B0h-DFh: shades, box drawing, blocks
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    // E0h-FFh: small letters р-я, Ё ё Є є Ї ї Ў ў, signs, no-break space
    U'р', U'с', U'т', U'у', U'ф', U'х', U'ц', U'ч', U'ш', U'щ', U'ъ', U'ы', U'ь', U'э', U'ю', U'я',
    U'Ё', U'ё', U'Є', U'є', U'Ї', U'ї', U'Ў', U'ў', U'°', U'∙', U'·', U'√', U'№', U'¤', U'■', U'\u00A0',
};
// clang-format on

// Spot checks that every row of the table sits where it belongs.
static_assert(kCp866[0x7F] == U'⌂' && kCp866[0x80] == U'А' && kCp866[0xAF] == U'п' &&
              kCp866[0xB0] == U'░' && kCp866[0xDF] == U'▀' && kCp866[0xE0] == U'р' &&
              kCp866[0xFE] == U'■' && kCp866[0xFF] == U'\u00A0');

struct Utf8 {
  std::array<char, 4> bytes{};
  std::size_t length = 0;
};

constexpr Utf8 Encode(char32_t c) {
  Utf8 u;
  auto put = [&u](uint32_t byte) { u.bytes[u.length++] = static_cast<char>(byte); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | c >> 6);
    put(0x80 | (c & 0x3F));
  } else {
    put(0xE0 | c >> 12);
    put(0x80 | (c >> 6 & 0x3F));
    put(0x80 | (c & 0x3F));
  }
  return u;
}

constexpr std::array<Utf8, 256> EncodeAll() {
  std::array<Utf8, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i)
    table[i] = Encode(kCp866[i]);
  return table;
}

constexpr std::array<Utf8, 256> kCp866Utf8 = EncodeAll();

}  // namespace

std::string_view Cp866ToUtf8(uint8_t character) {
  const Utf8& u = kCp866Utf8[character];
  return {u.bytes.data(), u.length};
}

std::optional<uint8_t> Cp866FromCodePoint(char32_t code_point) {
  for (int i = 0x80; i < 0x100; ++i)
    if (kCp866[static_cast<std::size_t>(i)] == code_point) return static_cast<uint8_t>(i);
  return std::nullopt;
}

}  // namespace machine
