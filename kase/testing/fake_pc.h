#pragma once
// A small PC for handler tests: memory, a vector table and handlers addressed by segment:offset.
// It has no BIOS of its own; tests register whatever services they need.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kase/pc_services.h"

namespace kase {

class FakePc : public PcServices, public PcMemory {
 public:
  using Handler = std::function<void(CpuFrame&)>;

  FakePc();
  void Register(FarAddress where, Handler handler) { handlers_[Key(where)] = std::move(handler); }

  void Interrupt(uint8_t number, CpuFrame& regs) override;
  void CallHandler(FarAddress handler, CpuFrame& regs) override;
  FarAddress GetVector(uint8_t number) override;
  void SetVector(uint8_t number, FarAddress handler) override;
  PcMemory& memory() override { return *this; }

  uint8_t Read8(uint16_t segment, uint16_t offset) const override;
  void Write8(uint16_t segment, uint16_t offset, uint8_t value) override;

  // Every interrupt and vector change, as "int 10 ax=0003" and "set 16 d000:4b16" lines.
  std::vector<std::string> log;

 private:
  static uint32_t Key(FarAddress a) { return uint32_t{a.segment} << 16 | a.offset; }
  std::vector<uint8_t> bytes_;
  std::map<uint32_t, Handler> handlers_;
};

}  // namespace kase
