#include "kase/platform/machine_pc.h"

#include "kase/pc_calls.h"
#include "kase/platform/frame_conversion.h"

namespace kase {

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
  SetVectorThroughDos(*this, number, handler);
}

void GuestConsole::Write(std::string_view bytes) {
  // No memory for the text on the machine: the lines are lost, nothing breaks.
  connection_.WriteStdout(bytes);
}

}  // namespace kase
