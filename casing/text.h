#pragma once
// The byte strings and letter tables every part of kase works with.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kase {

// A byte string of 0 to 255 characters. Every way of building or joining one cuts the result at
// 255 characters, so no caller can forget the cut.
class Text {
 public:
  static constexpr std::size_t kMaxLength = 255;

  Text() = default;
  Text(std::string_view s) { Append(s); }  // NOLINT: implicit on purpose, cuts like a join
  Text(const char* s) : Text(std::string_view(s)) {}

  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  std::string_view view() const { return {bytes_.data(), length_}; }
  std::string str() const { return std::string(view()); }
  uint8_t at(std::size_t i) const { return static_cast<uint8_t>(bytes_[i]); }
  void set(std::size_t i, uint8_t c) { bytes_[i] = static_cast<char>(c); }

  // Appends as much of `s` as fits.
  Text& Append(std::string_view s);
  Text& operator+=(std::string_view s) { return Append(s); }
  friend Text operator+(Text a, std::string_view b) { return a.Append(b); }

  // Drops characters from the front or the back.
  void RemovePrefix(std::size_t n);
  void Truncate(std::size_t n);

  friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
  friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const Text& a, const char* b) { return a.view() == b; }

 private:
  uint8_t length_ = 0;
  std::array<char, kMaxLength> bytes_{};
};

// LowerTable: entry c is c + 32 for "A" to "Z" and c for every other byte.
inline constexpr std::array<uint8_t, 256> kLowerTable = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[c] = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return table;
}();

constexpr uint8_t LowerTable(uint8_t c) {
  return kLowerTable[c];
}

// Upper-cases one byte: ASCII a-z, and the lower-case Cyrillic letters of code page 866
// (A0h-AFh to 80h-8Fh, E0h-EFh to 90h-9Fh).
constexpr uint8_t ToUpper866(uint8_t c) {
  if (c >= 0x61 && c <= 0x7A) return static_cast<uint8_t>(c - 0x20);
  if (c >= 0xA0 && c <= 0xAF) return static_cast<uint8_t>(c - 0x20);
  if (c >= 0xE0 && c <= 0xEF) return static_cast<uint8_t>(c - 0x50);
  return c;
}

// Only ASCII letters count as letters for the dictionary, the popup and modes C and D.
constexpr bool IsAsciiLetter(uint8_t c) {
  uint8_t lower = LowerTable(c);
  return lower >= 'a' && lower <= 'z';
}

// Where kase writes its lines: standard output as the platform provides it.
class Console {
 public:
  virtual ~Console() = default;
  virtual void Write(std::string_view bytes) = 0;
};

// Writes the bell character: the PC beeps.
void RingBell(Console& console);

// Writes `line` and the DOS line end, CR LF.
void WriteLine(Console& console, std::string_view line);

// Decimal text of a signed number, with a minus sign when negative, no padding.
std::string Decimal(int64_t value);

// Ends the program at once: writes "Runtime error NNN at 0000:0000." and exits with the number.
[[noreturn]] void FatalRunTimeError(Console& console, int number);

}  // namespace kase
