#pragma once
// The PC services kase calls, by name. Each is one interrupt with its registers set as the BIOS,
// DOS and the mouse driver take them; nested calls pass kase's own hooks like any other.
//
//   ReadTicks          1Ah AH=00h          -> CX:DX tick count
//   ReadKey            16h AH=00h          -> AX key code (waits)
//   StoreKey           16h AH=05h CX=key
//   ReadCursor         10h AH=03h BH=0     -> DX row:column, CX start:end line
//   SetCursorPosition  10h AH=02h BH=0 DX=row:column
//   SetCursorShape     10h AH=01h CX=start:end line
//   SetVideoMode       10h, the request as built by the caller
//   HideMouse          33h AX=0002h;  ShowMouse 33h AX=0001h
//   FlushTypeAhead     21h AX=0C00h (flush, then nothing more)
//   SetVectorThroughDos 21h AH=25h AL=number DS:DX=handler

#include <cstdint>

#include "kase/pc_services.h"

namespace kase {

// Scan code in the high byte, character code in the low byte.
using KeyCode = uint16_t;

struct CursorState {
  uint16_t position = 0;  // row in the high byte, column in the low byte
  uint16_t shape = 0;     // start line in the high byte, end line in the low byte
};

uint32_t ReadTicks(PcServices& pc);
KeyCode ReadKey(PcServices& pc);
void StoreKey(PcServices& pc, KeyCode key);
CursorState ReadCursor(PcServices& pc);
void SetCursorPosition(PcServices& pc, uint16_t row_column);
void SetCursorShape(PcServices& pc, uint16_t shape);
void SetVideoMode(PcServices& pc, CpuFrame request);
void HideMouse(PcServices& pc);
void ShowMouse(PcServices& pc);
void FlushTypeAhead(PcServices& pc);
void SetVectorThroughDos(PcServices& pc, uint8_t number, FarAddress handler);

}  // namespace kase
