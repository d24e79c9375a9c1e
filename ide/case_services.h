#pragma once
// The editor's side of the case-correction services 65h, 66h and 68h. Everything they read lives
// in one block of guest memory that this class allocates through DOS and lays out once:
//
//   offset 0000h  state record (40h bytes); word +20: cursor line modulo 256,
//                 word +22: cursor column
//   offset 0040h  stack, growing down from SP = 03C0h
//   offset 0400h  BP of the services' frame: [BP+6] far pointer to the record (offset, then
//                 segment), [BP-36] enable word (always 1), [BP-38] offset of the class array
//   offset 0800h  line buffer (7800h bytes), handed over as ES:SI
//   offset 8000h  class array (7800h bytes), one syntax class byte per character
//
// The block's segment serves as SS, DS and ES. The record never moves, so service 66h runs
// once. A line longer than the buffer is not handed over at all: cutting it would split words.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "ide/pc.h"

namespace ide {

inline constexpr uint16_t kServiceBlockParagraphs = 0x1000;  // 64 KiB
inline constexpr uint16_t kStateRecord = 0x0000;
inline constexpr uint16_t kCursorLineField = 20;
inline constexpr uint16_t kCursorColumnField = 22;
inline constexpr uint16_t kStackPointer = 0x03C0;
inline constexpr uint16_t kFramePointer = 0x0400;
inline constexpr uint16_t kLineBuffer = 0x0800;
inline constexpr uint16_t kClassArray = 0x8000;
inline constexpr uint16_t kLineCapacity = 0x7800;

inline constexpr uint8_t kRecaseLine = 0x65;
inline constexpr uint8_t kSetWatchRef = 0x66;
inline constexpr uint8_t kSetMarkValue = 0x68;

enum class RecaseResult { kUnchanged, kChanged, kNotHandedOver, kMachineGone };

class CaseServices {
 public:
  // Allocates the block, writes the record and the frame, and announces the record with
  // service 66h. nullopt when DOS has no block to give or the machine is gone.
  static std::optional<CaseServices> Start(Pc& pc);

  uint16_t segment() const { return segment_; }

  // Keeps the record's cursor fields current; the services read the line word at every call.
  void SetCursor(Pc& pc, uint32_t line, uint32_t column);

  // Service 68h with the low byte of `line_number`, then service 65h with the line and its
  // classes; the line comes back as the services left it.
  RecaseResult AskToRecaseLine(Pc& pc, uint32_t line_number, std::string& text,
                               std::span<const uint8_t> classes);

 private:
  explicit CaseServices(uint16_t segment) : segment_(segment) {}
  machine::Registers FrameRegisters() const;

  uint16_t segment_;
};

}  // namespace ide
