#include "machine/terminal_cp866.h"

#include <gtest/gtest.h>

#include <string>

namespace machine {
namespace {

TEST(Cp866Test, GlyphsAsUtf8) {
  const struct {
    uint8_t character;
    std::string utf8;
  } cases[] = {
      {0x00, " "}, {0x20, " "}, {0x41, "A"}, {0x7E, "~"}, {0x01, "☺"}, {0x1E, "▲"},
      {0x7F, "⌂"}, {0x80, "А"}, {0x9F, "Я"}, {0xA0, "а"}, {0xAF, "п"}, {0xE0, "р"},
      {0xEF, "я"}, {0xF0, "Ё"}, {0xF1, "ё"}, {0xB0, "░"}, {0xB3, "│"}, {0xBA, "║"},
      {0xC4, "─"}, {0xC5, "┼"}, {0xC9, "╔"}, {0xCD, "═"}, {0xD9, "┘"}, {0xDA, "┌"},
      {0xDB, "█"}, {0xDF, "▀"}, {0xF8, "°"}, {0xFC, "№"}, {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::string(Cp866ToUtf8(c.character)), c.utf8) << int{c.character};
}

TEST(Cp866Test, EveryPositionIsOneValidCharacter) {
  for (int i = 0; i < 256; ++i) {
    const std::string_view u = Cp866ToUtf8(static_cast<uint8_t>(i));
    ASSERT_FALSE(u.empty()) << i;
    const unsigned char lead = static_cast<unsigned char>(u[0]);
    const std::size_t expected = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    EXPECT_EQ(u.size(), expected) << i;
    if (i >= 0x20 && i < 0x7F)
      EXPECT_EQ(u, std::string(1, static_cast<char>(i)));
    else
      EXPECT_TRUE(lead >= 0x80 || i == 0x00) << "control byte " << i << " sent raw";
  }
}

TEST(Cp866Test, TypedCharactersFoundInTheUpperHalf) {
  const struct {
    char32_t code_point;
    std::optional<uint8_t> character;
  } cases[] = {
      {U'А', 0x80},         {U'я', 0xEF},         {U'ё', 0xF1},      {U'Ё', 0xF0},
      {U'═', 0xCD},         {U'°', 0xF8},         {U'\u00A0', 0xFF}, {U'€', std::nullopt},
      {U'é', std::nullopt}, {U'A', std::nullopt},  // ASCII is typed as itself, not looked up
      {U'☺', std::nullopt},  // a control position's glyph is no character to type
  };
  for (const auto& c : cases)
    EXPECT_EQ(Cp866FromCodePoint(c.code_point), c.character) << static_cast<uint32_t>(c.code_point);
  for (int i = 0x80; i < 0x100; ++i) {
    const std::string_view u = Cp866ToUtf8(static_cast<uint8_t>(i));
    char32_t code_point = u.size() == 2 ? (u[0] & 0x1F) << 6 | (u[1] & 0x3F)
                                        : (u[0] & 0x0F) << 12 | (u[1] & 0x3F) << 6 | (u[2] & 0x3F);
    EXPECT_EQ(Cp866FromCodePoint(code_point), i) << i;
  }
}

}  // namespace
}  // namespace machine
