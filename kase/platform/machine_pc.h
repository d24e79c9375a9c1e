#pragma once
// kase's handlers on the stand-in PC: the in-process machine when kase hosts it, or the machine
// of another copy reached over the guest connection.

#include "kase/pc_services.h"
#include "casing/text.h"
#include "machine/guest_connection.h"
#include "machine/machine.h"

namespace kase {

// The PC's memory seen through the machine's segment:offset view.
class MachineMemory : public PcMemory {
 public:
  explicit MachineMemory(machine::Memory& memory) : memory_(memory) {}
  uint8_t Read8(uint16_t segment, uint16_t offset) const override {
    return memory_.Read8(segment, offset);
  }
  void Write8(uint16_t segment, uint16_t offset, uint8_t value) override {
    memory_.Write8(segment, offset, value);
  }

 private:
  machine::Memory& memory_;
};

class HostPc : public PcServices {
 public:
  explicit HostPc(machine::Machine& machine) : machine_(machine), memory_(machine.memory()) {}
  void Interrupt(uint8_t number, CpuFrame& regs) override;
  void CallHandler(FarAddress handler, CpuFrame& regs) override;
  FarAddress GetVector(uint8_t number) override;
  void SetVector(uint8_t number, FarAddress handler) override;
  PcMemory& memory() override { return memory_; }

 private:
  machine::Machine& machine_;
  MachineMemory memory_;
};

// A copy of kase running as a guest installs nothing: it only reads vectors, calls interrupts
// and writes its lines.
class GuestPc : public PcServices {
 public:
  explicit GuestPc(machine::GuestConnection& connection)
      : connection_(connection), memory_(connection.memory()) {}
  void Interrupt(uint8_t number, CpuFrame& regs) override;
  // A guest reaches other handlers only through interrupts.
  void CallHandler(FarAddress, CpuFrame&) override {}
  FarAddress GetVector(uint8_t number) override;
  void SetVector(uint8_t number, FarAddress handler) override;
  PcMemory& memory() override { return memory_; }

 private:
  machine::GuestConnection& connection_;
  MachineMemory memory_;
};

class HostConsole : public Console {
 public:
  explicit HostConsole(machine::Machine& machine) : machine_(machine) {}
  void Write(std::string_view bytes) override { machine_.WriteConsole(bytes); }

 private:
  machine::Machine& machine_;
};

// A guest writes its standard output through interrupt 21h, function 40h, handle 1, from a
// buffer in guest memory that it asks DOS for.
class GuestConsole : public Console {
 public:
  explicit GuestConsole(machine::GuestConnection& connection) : connection_(connection) {}
  void Write(std::string_view bytes) override;

 private:
  machine::GuestConnection& connection_;
};

}  // namespace kase
