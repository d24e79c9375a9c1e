/*
 * Implements Text's cutting operations and the console helpers. Append copies only the room left
 * in the fixed 255-byte array, so the length can never pass kMaxLength. FatalRunTimeError writes
 * its line through WriteLine and then ends the process.
 */
#include "casing/text.h"

#include <algorithm>
#include <cstdlib>

namespace kase {

Text& Text::Append(std::string_view s) {
  // length_ is at most 255, so room never goes below zero. With 250 bytes held, appending
  // "bcdefghij" copies only 5.
  std::size_t room = kMaxLength - length_;
  std::size_t n = std::min(room, s.size());
  std::copy_n(s.data(), n, bytes_.data() + length_);
  length_ = static_cast<uint8_t>(length_ + n);
  return *this;
}

void Text::RemovePrefix(std::size_t n) {
  n = std::min<std::size_t>(n, length_);
  // Shifts the kept bytes to the front; an n past the length empties the text.
  std::copy(bytes_.begin() + n, bytes_.begin() + length_, bytes_.begin());
  length_ = static_cast<uint8_t>(length_ - n);
}

void Text::Truncate(std::size_t n) {
  // An n at or beyond the length changes nothing, so Truncate never lengthens.
  if (n < length_) length_ = static_cast<uint8_t>(n);
}

void RingBell(Console& console) {
  constexpr char kBell = 0x07;
  console.Write(std::string_view(&kBell, 1));
}

void WriteLine(Console& console, std::string_view line) {
  std::string bytes(line);
  bytes += "\r\n";
  console.Write(bytes);
}

std::string Decimal(int64_t value) {
  return std::to_string(value);
}

void FatalRunTimeError(Console& console, int number) {
  // The code location means nothing outside the program, so it is always zero.
  WriteLine(console, "Runtime error " + Decimal(number) + " at 0000:0000.");
  std::exit(number);
}

}  // namespace kase
