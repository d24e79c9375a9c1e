#include "kase/testing/fake_pc.h"

#include <cstdio>

namespace kase {

FakePc::FakePc() : bytes_(0x110000, 0) {}

void FakePc::Interrupt(uint8_t number, CpuFrame& regs) {
  char line[64];
  std::snprintf(line, sizeof line, "int %02x ax=%04x", number, regs.ax);
  log.push_back(line);
  CallHandler(GetVector(number), regs);
}

void FakePc::CallHandler(FarAddress handler, CpuFrame& regs) {
  auto it = handlers_.find(Key(handler));
  if (it != handlers_.end()) it->second(regs);
}

FarAddress FakePc::GetVector(uint8_t number) {
  return {Read16(0, static_cast<uint16_t>(number * 4 + 2)),
          Read16(0, static_cast<uint16_t>(number * 4))};
}

void FakePc::SetVector(uint8_t number, FarAddress handler) {
  char line[64];
  std::snprintf(line, sizeof line, "set %02x %04x:%04x", number, handler.segment, handler.offset);
  log.push_back(line);
  Write16(0, static_cast<uint16_t>(number * 4), handler.offset);
  Write16(0, static_cast<uint16_t>(number * 4 + 2), handler.segment);
}

uint8_t FakePc::Read8(uint16_t segment, uint16_t offset) const {
  return bytes_[uint32_t{segment} * 16 + offset];
}

void FakePc::Write8(uint16_t segment, uint16_t offset, uint8_t value) {
  bytes_[uint32_t{segment} * 16 + offset] = value;
}

}  // namespace kase
