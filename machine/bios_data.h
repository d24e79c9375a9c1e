#pragma once
// The BIOS data area at 0040:0000: the fields the machine keeps, at their PC offsets. The bytes
// in memory are the only copy; services read and write them there, and guests may read them.

#include <cstdint>

namespace machine::bda {

inline constexpr uint16_t kSegment = 0x0040;

inline constexpr uint16_t kShiftFlags = 0x17;       // byte: Shift, Ctrl, Alt, lock states
inline constexpr uint16_t kKeyBufferHead = 0x1A;    // word: offset of the next key to read
inline constexpr uint16_t kKeyBufferTail = 0x1C;    // word: offset where the next key goes
inline constexpr uint16_t kKeyBufferStart = 0x1E;   // 16 words, 15 usable
inline constexpr uint16_t kKeyBufferEnd = 0x3E;     // one past the last word
inline constexpr uint16_t kVideoMode = 0x49;        // byte
inline constexpr uint16_t kColumns = 0x4A;          // word
inline constexpr uint16_t kCursorPos = 0x50;        // 8 words, one per page: column, row
inline constexpr uint16_t kCursorEndLine = 0x60;    // byte
inline constexpr uint16_t kCursorStartLine = 0x61;  // byte
inline constexpr uint16_t kTickCount = 0x6C;        // dword
inline constexpr uint16_t kMidnightFlag = 0x70;     // byte
inline constexpr uint16_t kRowsMinusOne = 0x84;     // byte

// Keyboard flags byte bits.
inline constexpr uint8_t kRightShift = 0x01;
inline constexpr uint8_t kLeftShift = 0x02;
inline constexpr uint8_t kCtrl = 0x04;
inline constexpr uint8_t kAlt = 0x08;

}  // namespace machine::bda

namespace machine {

// Colour text memory, display page 0.
inline constexpr uint16_t kTextSegment = 0xB800;
inline constexpr uint16_t kBlankCell = 0x0720;  // space on light grey over black

}  // namespace machine
