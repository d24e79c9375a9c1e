#include "ide/case_services.h"

#include <algorithm>
#include <vector>

namespace ide {
namespace {

constexpr uint16_t kEnableWord = kFramePointer - 36;
constexpr uint16_t kClassArrayWord = kFramePointer - 38;
constexpr uint16_t kRecordPointer = kFramePointer + 6;
constexpr uint16_t kRecordSize = 0x40;

}  // namespace

std::optional<CaseServices> CaseServices::Start(Pc& pc) {
  machine::Registers alloc;
  alloc.ax = 0x4800;
  alloc.bx = kServiceBlockParagraphs;
  std::optional<machine::Registers> got = pc.Int(0x21, alloc);
  if (!got || got->carry_flag()) return std::nullopt;

  CaseServices services(got->ax);
  machine::Memory& memory = pc.memory();
  const uint16_t seg = services.segment_;
  for (uint16_t i = 0; i < kRecordSize; ++i)
    memory.Write8(seg, kStateRecord + i, 0);
  memory.Write16(seg, kRecordPointer, kStateRecord);
  memory.Write16(seg, kRecordPointer + 2, seg);
  memory.Write16(seg, kEnableWord, 1);
  memory.Write16(seg, kClassArrayWord, kClassArray);
  if (!pc.Int(kSetWatchRef, services.FrameRegisters())) return std::nullopt;
  return services;
}

machine::Registers CaseServices::FrameRegisters() const {
  machine::Registers regs;
  regs.ss = segment_;
  regs.ds = segment_;
  regs.es = segment_;
  regs.bp = kFramePointer;
  regs.sp = kStackPointer;
  return regs;
}

void CaseServices::SetCursor(Pc& pc, uint32_t line, uint32_t column) {
  // The services compare this word with the 8-bit mark of the line handed over, so it holds the
  // line number modulo 256: with the whole number, typing past line 255 would never correct.
  pc.memory().Write16(segment_, kStateRecord + kCursorLineField,
                      static_cast<uint16_t>(line & 0xFF));
  pc.memory().Write16(segment_, kStateRecord + kCursorColumnField, static_cast<uint16_t>(column));
}

RecaseResult CaseServices::AskToRecaseLine(Pc& pc, uint32_t line_number, std::string& text,
                                           std::span<const uint8_t> classes) {
  if (text.size() > kLineCapacity || classes.size() != text.size()) {
    return RecaseResult::kNotHandedOver;
  }
  machine::Registers mark = FrameRegisters();
  mark.ax = static_cast<uint16_t>(0x6800 | (line_number & 0xFF));
  if (!pc.Int(kSetMarkValue, mark)) return RecaseResult::kMachineGone;

  machine::Memory& memory = pc.memory();
  memory.WriteBytes(segment_, kLineBuffer,
                    std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  memory.WriteBytes(segment_, kClassArray, classes);

  machine::Registers recase = FrameRegisters();
  recase.si = kLineBuffer;
  recase.cx = static_cast<uint16_t>(text.size());
  if (!pc.Int(kRecaseLine, recase)) return RecaseResult::kMachineGone;

  std::vector<uint8_t> back(text.size());
  memory.ReadBytes(segment_, kLineBuffer, back);
  if (std::equal(back.begin(), back.end(), text.begin(),
                 [](uint8_t b, char c) { return b == static_cast<uint8_t>(c); })) {
    return RecaseResult::kUnchanged;
  }
  text.assign(back.begin(), back.end());
  return RecaseResult::kChanged;
}

}  // namespace ide
