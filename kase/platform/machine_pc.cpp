#include "kase/platform/machine_pc.h"

#include <algorithm>

#include "kase/platform/frame_conversion.h"

namespace kase {

namespace {

constexpr uint16_t kBufferParagraphs = 0x100;  // 4 KiB
constexpr std::size_t kBufferBytes = kBufferParagraphs * 16;

}  // namespace

void HostPc::Interrupt(uint8_t number, CpuFrame& regs) {
  machine::Registers r = ToRegisters(regs);
  machine_.Interrupt(number, r);
  regs = ToFrame(r);
}

void HostPc::CallHandler(FarAddress handler, CpuFrame& regs) {
  machine::Registers r = ToRegisters(regs);
  machine_.CallHandler(ToFarPtr(handler), r);
  regs = ToFrame(r);
}

FarAddress HostPc::GetVector(uint8_t number) {
  return ToAddress(machine_.GetVector(number));
}

void HostPc::SetVector(uint8_t number, FarAddress handler) {
  machine_.SetVector(number, ToFarPtr(handler));
}

void GuestPc::Interrupt(uint8_t number, CpuFrame& regs) {
  std::optional<machine::Registers> reply = connection_.Interrupt(number, ToRegisters(regs));
  if (reply) regs = ToFrame(*reply);
}

FarAddress GuestPc::GetVector(uint8_t number) {
  auto at = static_cast<uint16_t>(number * 4);
  return {memory_.Read16(0, static_cast<uint16_t>(at + 2)), memory_.Read16(0, at)};
}

void GuestPc::SetVector(uint8_t number, FarAddress handler) {
  CpuFrame regs;
  regs.ax = static_cast<uint16_t>(0x2500 | number);
  regs.ds = handler.segment;
  regs.dx = handler.offset;
  Interrupt(kDosInterrupt, regs);
}

void GuestConsole::Write(std::string_view bytes) {
  if (buffer_segment_ == 0) {
    CpuFrame regs;
    regs.ax = 0x4800;
    regs.bx = kBufferParagraphs;
    pc_.Interrupt(kDosInterrupt, regs);
    if (regs.flags & kCarryFlag) return;  // no memory: the lines are lost, nothing breaks
    buffer_segment_ = regs.ax;
  }
  while (!bytes.empty()) {
    std::size_t n = std::min(bytes.size(), kBufferBytes);
    for (std::size_t i = 0; i < n; ++i)
      pc_.memory().Write8(buffer_segment_, static_cast<uint16_t>(i),
                          static_cast<uint8_t>(bytes[i]));
    CpuFrame regs;
    regs.ax = 0x4000;
    regs.bx = 1;
    regs.cx = static_cast<uint16_t>(n);
    regs.ds = buffer_segment_;
    regs.dx = 0;
    pc_.Interrupt(kDosInterrupt, regs);
    bytes.remove_prefix(n);
  }
}

}  // namespace kase
