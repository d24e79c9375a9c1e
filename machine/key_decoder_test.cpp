#include "machine/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace machine {
namespace {

// Decodes every key of a complete input (nothing more will follow).
std::vector<uint16_t> DecodeAll(const std::string& input) {
  std::vector<uint16_t> keys;
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  while (!bytes.empty()) {
    DecodedKey d = DecodeKey(bytes, false);
    EXPECT_NE(d.status, DecodeStatus::kNeedMore);
    EXPECT_GT(d.length, 0u);
    if (d.length == 0) break;
    if (d.status == DecodeStatus::kKey) keys.push_back(d.key);
    bytes = bytes.subspan(d.length);
  }
  return keys;
}

struct Case {
  std::string bytes;
  std::vector<uint16_t> keys;
};

TEST(KeyDecoderTest, ByteSequencesGiveTheKeyCodesOfAPcKeyboard) {
  const Case cases[] = {
      // Printable characters, US layout.
      {"a", {0x1E61}},
      {"A", {0x1E41}},
      {"z", {0x2C7A}},
      {"1", {0x0231}},
      {"!", {0x0221}},
      {" ", {0x3920}},
      {";", {0x273B}},
      {"'", {0x2827}},
      {"~", {0x297E}},
      {"abc\r", {0x1E61, 0x3062, 0x2E63, 0x1C0D}},
      // Control keys.
      {"\r", {0x1C0D}},
      {"\n", {0x1C0A}},
      {"\x7f", {0x0E08}},
      {"\x08", {0x0E08}},
      {"\t", {0x0F09}},
      {"\x01", {0x1E01}},  // Ctrl+A
      {"\x19", {0x1519}},  // Ctrl+Y
      {"\x1a", {0x2C1A}},  // Ctrl+Z
      {std::string(1, '\0'), {0x0300}},
      // Esc alone and Alt+key.
      {"\x1b", {0x011B}},
      {"\x1bx", {0x2D00}},
      {"\x1bX", {0x2D00}},
      {"\x1b"
       "1",
       {0x7800}},
      {"\x1b"
       "0",
       {0x8100}},
      {"\x1b=", {0x8300}},
      {"\x1b\r", {0x1C00}},
      {"\x1b\x1b", {0x011B, 0x011B}},
      // Cursor and editing keys in their 00h forms.
      {"\x1b[A", {0x4800}},
      {"\x1b[B", {0x5000}},
      {"\x1b[C", {0x4D00}},
      {"\x1b[D", {0x4B00}},
      {"\x1b[H", {0x4700}},
      {"\x1b[F", {0x4F00}},
      {"\x1bOH", {0x4700}},
      {"\x1bOD", {0x4B00}},
      {"\x1b[1~", {0x4700}},
      {"\x1b[4~", {0x4F00}},
      {"\x1b[2~", {0x5200}},
      {"\x1b[3~", {0x5300}},
      {"\x1b[5~", {0x4900}},
      {"\x1b[6~", {0x5100}},
      // Function keys, both forms of F1-F4.
      {"\x1bOP", {0x3B00}},
      {"\x1bOS", {0x3E00}},
      {"\x1b[11~", {0x3B00}},
      {"\x1b[15~", {0x3F00}},
      {"\x1b[20~", {0x4300}},
      {"\x1b[21~", {0x4400}},
      {"\x1b[23~", {0x8500}},
      {"\x1b[24~", {0x8600}},
      {"\x1b[[A", {0x3B00}},
      // Modifier forms.
      {"\x1b[1;5D", {0x7300}},   // Ctrl+Left
      {"\x1b[1;5C", {0x7400}},   // Ctrl+Right
      {"\x1b[1;5H", {0x7700}},   // Ctrl+Home
      {"\x1b[2;3~", {0xA200}},   // Alt+Ins
      {"\x1b[3;3~", {0xA300}},   // Alt+Del
      {"\x1b[3;5~", {0x9300}},   // Ctrl+Del
      {"\x1b[20;2~", {0x5C00}},  // Shift+F9
      {"\x1b[20;5~", {0x6600}},  // Ctrl+F9
      {"\x1b[20;3~", {0x7000}},  // Alt+F9
      {"\x1b[20;7~", {0x7000}},  // Ctrl+Alt+F9: Alt decides
      {"\x1b[1;2P", {0x5400}},   // Shift+F1
      {"\x1b[1;5Q", {0x5F00}},   // Ctrl+F2
      {"\x1bO2P", {0x5400}},     // Shift+F1, older form
      {"\x1b[24;2~", {0x8800}},  // Shift+F12
      {"\x1b[Z", {0x0F00}},      // Shift+Tab
      // What xterm and tmux send for the other keys an editor's user presses.
      {"\x1bOF", {0x4F00}},       // End, application cursor mode
      {"\x1b[7~", {0x4700}},      // Home, rxvt
      {"\x1b[8~", {0x4F00}},      // End, rxvt
      {"\x1bOQ", {0x3C00}},       // F2
      {"\x1b[12~", {0x3C00}},     // F2
      {"\x1b[17~", {0x4000}},     // F6
      {"\x1b[19~", {0x4200}},     // F8
      {"\x1b[1;3D", {0x9B00}},    // Alt+Left
      {"\x1b[1;9D", {0x9B00}},    // Meta+Left counts as Alt
      {"\x1b[1;5A", {0x8D00}},    // Ctrl+Up
      {"\x1b[1;2B", {0x5000}},    // Shift+Down
      {"\x1b[5;5~", {0x8400}},    // Ctrl+PgUp
      {"\x1b[6;5~", {0x7600}},    // Ctrl+PgDn
      {"\x1b[1;5F", {0x7500}},    // Ctrl+End
      {"\x1b[2;5~", {0x9200}},    // Ctrl+Ins
      {"\x1b[1;3P", {0x6800}},    // Alt+F1
      {"\x1b[21;5~", {0x6700}},   // Ctrl+F10
      {"\x1b[23;3~", {0x8B00}},   // Alt+F11
      {"\x1b\x7f", {0x0E00}},     // Alt+Backspace
      {"\x1b[I\x1b[Oa", {0x1E61}},  // focus in and out: no key
      {"\x1b\x01", {0x1E00}},     // Ctrl+Alt+A: Alt decides
      {"\x1b\x18", {0x2D00}},     // Ctrl+Alt+X
      // Characters beyond ASCII come in UTF-8: CP866 ones without a scan code, others dropped.
      {"ё", {0x00F1}},
      {"Привет", {0x008F, 0x00E0, 0x00A8, 0x00A2, 0x00A5, 0x00E2}},
      {"°", {0x00F8}},
      {"a€b", {0x1E61, 0x3062}},
      {"😀", {}},
      // Bytes that are no UTF-8 stay characters of their own.
      {"\xd1", {0x00D1}},
      {"\xd1" "a", {0x00D1, 0x1E61}},
      {"\xff", {0x00FF}},
      {"\x91", {0x0091}},
      // Sequences without a PC key are dropped whole.
      {"\x1b[200~a", {0x1E61}},
      {"\x1b[?1;2cq", {0x1071}},
      // Unfinished sequences at the end of the input.
      {"\x1b[", {0x1A00}},
      {"\x1bO", {0x1800}},
      {"a\x1b", {0x1E61, 0x011B}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (unsigned char ch : c.bytes)
      shown += ch < 0x20 || ch == 0x7F ? "\\x" + std::to_string(ch) : std::string(1, ch);
    EXPECT_EQ(DecodeAll(c.bytes), c.keys) << "input " << shown;
  }
}

TEST(KeyDecoderTest, UnfinishedSequenceAsksForMoreWhileInputMayContinue) {
  const std::string unfinished[] = {"\x1b", "\x1b[", "\x1b[1;", "\x1b[20", "\x1bO", "\x1b[[",
                                    "\xd1", "\xe2\x82", "\xf0\x9f\x98"};
  for (const std::string& s : unfinished) {
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    EXPECT_EQ(DecodeKey(bytes, true).status, DecodeStatus::kNeedMore) << s.size();
  }
  const std::string complete = "\x1b[D";
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(complete.data()), 3);
  EXPECT_EQ(DecodeKey(bytes, true), (DecodedKey{DecodeStatus::kKey, 0x4B00, 3}));
}

}  // namespace
}  // namespace machine
