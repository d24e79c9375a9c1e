#include "kase/pc_calls.h"

namespace kase {

namespace {

CpuFrame Request(uint16_t ax) {
  CpuFrame regs;
  regs.ax = ax;
  return regs;
}

}  // namespace

uint32_t ReadTicks(PcServices& pc) {
  CpuFrame regs = Request(0x0000);
  pc.Interrupt(kClockInterrupt, regs);
  return uint32_t{regs.cx} << 16 | regs.dx;
}

KeyCode ReadKey(PcServices& pc) {
  CpuFrame regs = Request(0x0000);
  pc.Interrupt(kKeyboardInterrupt, regs);
  return regs.ax;
}

void StoreKey(PcServices& pc, KeyCode key) {
  CpuFrame regs = Request(0x0500);
  regs.cx = key;
  pc.Interrupt(kKeyboardInterrupt, regs);
}

CursorState ReadCursor(PcServices& pc) {
  CpuFrame regs = Request(0x0300);
  regs.bx = 0x0000;  // page 0
  pc.Interrupt(kVideoInterrupt, regs);
  return {regs.dx, regs.cx};
}

void SetCursorPosition(PcServices& pc, uint16_t row_column) {
  CpuFrame regs = Request(0x0200);
  regs.bx = 0x0000;  // page 0
  regs.dx = row_column;
  pc.Interrupt(kVideoInterrupt, regs);
}

void SetCursorShape(PcServices& pc, uint16_t shape) {
  CpuFrame regs = Request(0x0100);
  regs.cx = shape;
  pc.Interrupt(kVideoInterrupt, regs);
}

void SetVideoMode(PcServices& pc, CpuFrame request) {
  pc.Interrupt(kVideoInterrupt, request);
}

void HideMouse(PcServices& pc) {
  CpuFrame regs = Request(0x0002);
  pc.Interrupt(kMouseInterrupt, regs);
}

void ShowMouse(PcServices& pc) {
  CpuFrame regs = Request(0x0001);
  pc.Interrupt(kMouseInterrupt, regs);
}

void FlushTypeAhead(PcServices& pc) {
  CpuFrame regs = Request(0x0C00);
  pc.Interrupt(kDosInterrupt, regs);
}

void SetVectorThroughDos(PcServices& pc, uint8_t number, FarAddress handler) {
  CpuFrame regs = Request(static_cast<uint16_t>(0x2500 | number));
  regs.ds = handler.segment;
  regs.dx = handler.offset;
  pc.Interrupt(kDosInterrupt, regs);
}

}  // namespace kase
