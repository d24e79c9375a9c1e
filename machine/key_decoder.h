#pragma once
// Turns bytes from standard input (a terminal in raw mode or a pipe) into the key codes a PC
// keyboard BIOS gives: scan code in the high byte, character in the low byte. US layout;
// xterm-style escape sequences for cursor, editing and function keys with their Shift, Ctrl
// and Alt forms; ESC followed by a character is Alt with that key.

#include <cstddef>
#include <cstdint>
#include <span>

namespace machine {

enum class DecodeStatus {
  kKey,       // `key` decoded from the first `length` bytes
  kSkipped,   // the first `length` bytes are a sequence with no PC key; drop them
  kNeedMore,  // the bytes start a sequence that is not complete yet
};

struct DecodedKey {
  DecodeStatus status = DecodeStatus::kNeedMore;
  uint16_t key = 0;
  std::size_t length = 0;
  friend bool operator==(const DecodedKey&, const DecodedKey&) = default;
};

inline constexpr uint16_t kEscKey = 0x011B;

// Decodes the first key of `bytes` (not empty). `more_may_follow` says whether bytes may still
// arrive to complete a sequence; when false an unfinished sequence is decoded as what its bytes
// are alone (an ESC at the end is a lone Esc, ESC [ is Alt+[).
DecodedKey DecodeKey(std::span<const uint8_t> bytes, bool more_may_follow);

}  // namespace machine
