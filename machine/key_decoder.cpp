#include "machine/key_decoder.h"

#include <array>
#include <string_view>

#include "machine/terminal_cp866.h"

namespace machine {
namespace {

constexpr uint8_t kEsc = 0x1B;

// Scan codes of the US layout for the printable ASCII characters 20h-7Eh.
constexpr std::string_view kPrintable =
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
constexpr std::array<uint8_t, 95> kPrintableScan = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34,
    0x35,                                                        // space to '/'
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,  // '0' to '9'
    0x27, 0x27, 0x33, 0x0D, 0x34, 0x35, 0x03,                    // ':' to '@'
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // 'A' to 'Z'
    0x1A, 0x2B, 0x1B, 0x07, 0x0C, 0x29,                                // '[' to '`'
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // 'a' to 'z'
    0x1A, 0x2B, 0x1B, 0x29,                                            // '{' to '~'
};
static_assert(kPrintable.size() == kPrintableScan.size());

uint8_t ScanOf(uint8_t c) {
  return kPrintableScan[c - 0x20];
}
bool IsPrintable(uint8_t c) {
  return c >= 0x20 && c <= 0x7E;
}

// Control bytes 00h-1Fh and 7Fh. Ctrl+letter is the letter's scan code with the control
// character; the keys that have their own control character (Backspace, Tab, Enter) win.
uint16_t ControlKey(uint8_t c) {
  switch (c) {
    case 0x00:
      return 0x0300;  // Ctrl+@ (Ctrl+2)
    case 0x08:
      return 0x0E08;  // Backspace (Ctrl+H on a terminal)
    case 0x09:
      return 0x0F09;  // Tab
    case 0x0A:
      return 0x1C0A;  // Ctrl+Enter (Ctrl+J)
    case 0x0D:
      return 0x1C0D;  // Enter
    case 0x1C:
      return 0x2B1C;  // Ctrl+Backslash
    case 0x1D:
      return 0x1B1D;  // Ctrl+]
    case 0x1E:
      return 0x071E;  // Ctrl+^
    case 0x1F:
      return 0x0C1F;  // Ctrl+_
    case 0x7F:
      return 0x0E08;  // Backspace
    default:
      return static_cast<uint16_t>(ScanOf(static_cast<uint8_t>('a' + c - 1)) << 8 | c);
  }
}

// ESC c: Alt with the key that types c. 0 when Alt has no code for it.
uint16_t AltKey(uint8_t c) {
  switch (c) {
    case 0x0D:
      return 0x1C00;  // Alt+Enter
    case 0x09:
      return 0xA500;  // Alt+Tab
    case 0x08:
    case 0x7F:
      return 0x0E00;  // Alt+Backspace
    case ' ':
      return 0x3920;
    default:
      break;
  }
  // Ctrl+Alt+letter: Alt decides, as for the named keys.
  if (c >= 0x01 && c <= 0x1A) return AltKey(static_cast<uint8_t>('a' + c - 1));
  if (!IsPrintable(c)) return 0;
  uint8_t scan = ScanOf(c);
  if (scan >= 0x02 && scan <= 0x0D) scan = static_cast<uint8_t>(scan + 0x76);  // digit row
  return static_cast<uint16_t>(scan << 8);
}

enum class Named {
  kUp,
  kDown,
  kRight,
  kLeft,
  kHome,
  kEnd,
  kIns,
  kDel,
  kPgUp,
  kPgDn,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12
};

// Key codes of the extended keys: plain, Shift, Ctrl, Alt. Cursor keys in their 00h forms.
struct NamedCodes {
  Named key;
  uint16_t plain, shift, ctrl, alt;
};
// clang-format off
constexpr NamedCodes kNamedCodes[] = {
    {Named::kUp,    0x4800, 0x4800, 0x8D00, 0x9800},
    {Named::kDown,  0x5000, 0x5000, 0x9100, 0xA000},
    {Named::kRight, 0x4D00, 0x4D00, 0x7400, 0x9D00},
    {Named::kLeft,  0x4B00, 0x4B00, 0x7300, 0x9B00},
    {Named::kHome,  0x4700, 0x4700, 0x7700, 0x9700},
    {Named::kEnd,   0x4F00, 0x4F00, 0x7500, 0x9F00},
    {Named::kIns,   0x5200, 0x5200, 0x9200, 0xA200},
    {Named::kDel,   0x5300, 0x5300, 0x9300, 0xA300},
    {Named::kPgUp,  0x4900, 0x4900, 0x8400, 0x9900},
    {Named::kPgDn,  0x5100, 0x5100, 0x7600, 0xA100},
    {Named::kF1,    0x3B00, 0x5400, 0x5E00, 0x6800},
    {Named::kF2,    0x3C00, 0x5500, 0x5F00, 0x6900},
    {Named::kF3,    0x3D00, 0x5600, 0x6000, 0x6A00},
    {Named::kF4,    0x3E00, 0x5700, 0x6100, 0x6B00},
    {Named::kF5,    0x3F00, 0x5800, 0x6200, 0x6C00},
    {Named::kF6,    0x4000, 0x5900, 0x6300, 0x6D00},
    {Named::kF7,    0x4100, 0x5A00, 0x6400, 0x6E00},
    {Named::kF8,    0x4200, 0x5B00, 0x6500, 0x6F00},
    {Named::kF9,    0x4300, 0x5C00, 0x6600, 0x7000},
    {Named::kF10,   0x4400, 0x5D00, 0x6700, 0x7100},
    {Named::kF11,   0x8500, 0x8700, 0x8900, 0x8B00},
    {Named::kF12,   0x8600, 0x8800, 0x8A00, 0x8C00},
};
// clang-format on

constexpr bool RowsFollowTheEnum() {
  for (std::size_t i = 0; i < std::size(kNamedCodes); ++i)
    if (static_cast<std::size_t>(kNamedCodes[i].key) != i) return false;
  return true;
}
static_assert(RowsFollowTheEnum(), "kNamedCodes is indexed by Named");

// xterm's modifier parameter is 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8). A PC BIOS looks at Alt
// first, then Ctrl, then Shift, so the first held of these decides the code.
uint16_t NamedKey(Named key, int modifier_param) {
  const NamedCodes& codes = kNamedCodes[static_cast<int>(key)];
  const int bits = modifier_param > 1 ? modifier_param - 1 : 0;
  if (bits & (2 | 8)) return codes.alt;
  if (bits & 4) return codes.ctrl;
  if (bits & 1) return codes.shift;
  return codes.plain;
}

// Final bytes shared by CSI (ESC [) and SS3 (ESC O) forms.
struct FinalKey {
  uint8_t final_byte;
  Named key;
};
constexpr FinalKey kFinalKeys[] = {
    {'A', Named::kUp},   {'B', Named::kDown}, {'C', Named::kRight}, {'D', Named::kLeft},
    {'H', Named::kHome}, {'F', Named::kEnd},  {'P', Named::kF1},    {'Q', Named::kF2},
    {'R', Named::kF3},   {'S', Named::kF4},
};

// ESC [ n ~ forms.
struct TildeKey {
  int number;
  Named key;
};
constexpr TildeKey kTildeKeys[] = {
    {1, Named::kHome}, {2, Named::kIns},  {3, Named::kDel},  {4, Named::kEnd},  {5, Named::kPgUp},
    {6, Named::kPgDn}, {7, Named::kHome}, {8, Named::kEnd},  {11, Named::kF1},  {12, Named::kF2},
    {13, Named::kF3},  {14, Named::kF4},  {15, Named::kF5},  {17, Named::kF6},  {18, Named::kF7},
    {19, Named::kF8},  {20, Named::kF9},  {21, Named::kF10}, {23, Named::kF11}, {24, Named::kF12},
};

DecodedKey Key(uint16_t key, std::size_t length) {
  return {DecodeStatus::kKey, key, length};
}
DecodedKey Skip(std::size_t length) {
  return {DecodeStatus::kSkipped, 0, length};
}
DecodedKey NeedMore() {
  return {DecodeStatus::kNeedMore, 0, 0};
}

bool FinalToNamed(uint8_t final_byte, Named& key) {
  for (const FinalKey& f : kFinalKeys)
    if (f.final_byte == final_byte) {
      key = f.key;
      return true;
    }
  return false;
}

// Up to two numeric parameters "a;b" of a CSI sequence; missing ones read as 0.
struct Params {
  int first = 0;
  int second = 0;
};

Params ParseParams(std::span<const uint8_t> p) {
  Params params;
  int* current = &params.first;
  for (uint8_t c : p) {
    if (c == ';') {
      if (current == &params.second) break;
      current = &params.second;
    } else if (c >= '0' && c <= '9' && *current < 10000) {
      *current = *current * 10 + (c - '0');
    }
  }
  return params;
}

// bytes starts with ESC [.
DecodedKey DecodeCsi(std::span<const uint8_t> bytes, bool more_may_follow) {
  const uint16_t alt_bracket = AltKey('[');
  if (bytes.size() == 2) return more_may_follow ? NeedMore() : Key(alt_bracket, 2);
  if (bytes[2] == '[') {  // the Linux console's ESC [ [ A to E for F1 to F5
    if (bytes.size() == 3) return more_may_follow ? NeedMore() : Key(alt_bracket, 2);
    if (bytes[3] >= 'A' && bytes[3] <= 'E')
      return Key(NamedKey(static_cast<Named>(static_cast<int>(Named::kF1) + bytes[3] - 'A'), 1), 4);
    return Skip(4);
  }
  std::size_t i = 2;
  while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F)
    ++i;
  const std::size_t params_end = i;
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F)
    ++i;
  if (i == bytes.size()) return more_may_follow ? NeedMore() : Key(alt_bracket, 2);
  const uint8_t final_byte = bytes[i];
  if (final_byte < 0x40 || final_byte > 0x7E) return Key(alt_bracket, 2);  // not a sequence
  const std::size_t length = i + 1;
  const Params params = ParseParams(bytes.subspan(2, params_end - 2));

  if (final_byte == '~') {
    for (const TildeKey& t : kTildeKeys)
      if (t.number == params.first) return Key(NamedKey(t.key, params.second), length);
    return Skip(length);
  }
  if (final_byte == 'Z') return Key(0x0F00, length);  // Shift+Tab
  Named key;
  if (FinalToNamed(final_byte, key)) return Key(NamedKey(key, params.second), length);
  return Skip(length);
}

// bytes starts with ESC O.
DecodedKey DecodeSs3(std::span<const uint8_t> bytes, bool more_may_follow) {
  const uint16_t alt_o = AltKey('O');
  std::size_t i = 2;
  int modifier = 0;
  while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && modifier < 100)
    modifier = modifier * 10 + (bytes[i++] - '0');
  if (i == bytes.size()) return more_may_follow ? NeedMore() : Key(alt_o, 2);
  if (bytes[i] == 'M') return Key(0x1C0D, i + 1);  // keypad Enter
  Named key;
  if (FinalToNamed(bytes[i], key)) return Key(NamedKey(key, modifier), i + 1);
  return Key(alt_o, 2);
}

// bytes starts with a byte of 80h or above. A terminal sends characters outside ASCII in UTF-8:
// those CP866 has are typed as their CP866 code without a scan code, as a PC's national
// keyboard driver gives them; others have no key. A byte that starts no UTF-8 sequence is
// kept as a character of its own.
DecodedKey DecodeUtf8(std::span<const uint8_t> bytes, bool more_may_follow) {
  const uint8_t lead = bytes[0];
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  else return Key(lead, 1);
  char32_t code_point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return more_may_follow ? NeedMore() : Key(lead, 1);
    if ((bytes[i] & 0xC0) != 0x80) return Key(lead, 1);
    code_point = code_point << 6 | (bytes[i] & 0x3F);
  }
  if (std::optional<uint8_t> character = Cp866FromCodePoint(code_point))
    return Key(*character, length);
  return Skip(length);
}

}  // namespace

DecodedKey DecodeKey(std::span<const uint8_t> bytes, bool more_may_follow) {
  if (bytes.empty()) return NeedMore();
  const uint8_t c = bytes[0];
  if (c >= 0x80) return DecodeUtf8(bytes, more_may_follow);
  if (IsPrintable(c)) return Key(static_cast<uint16_t>(ScanOf(c) << 8 | c), 1);
  if (c != kEsc) return Key(ControlKey(c), 1);

  if (bytes.size() == 1) return more_may_follow ? NeedMore() : Key(kEscKey, 1);
  if (bytes[1] == '[') return DecodeCsi(bytes, more_may_follow);
  if (bytes[1] == 'O') return DecodeSs3(bytes, more_may_follow);
  if (uint16_t alt = AltKey(bytes[1]); alt != 0) return Key(alt, 2);
  return Key(kEscKey, 1);  // ESC ESC, ESC Ctrl+X: the Esc stands alone
}

}  // namespace machine
