// Interrupt 33h, mouse.
//
//   AX=0000h  reset: AX=0000h (no mouse), BX=0 buttons; the pointer is hidden (count -1)
//   AX=0001h  show: count up, at most 0
//   AX=0002h  hide: count down
//   other     registers unchanged

#include "machine/mouse.h"

namespace machine {

void MouseService::Handle(Registers& regs) {
  switch (regs.ax) {
    case 0x0000:
      regs.ax = 0;
      regs.bx = 0;
      visibility_ = -1;
      break;
    case 0x0001:
      if (visibility_ < 0) ++visibility_;
      break;
    case 0x0002:
      if (visibility_ > -0x7FFF) --visibility_;
      break;
    default:
      break;
  }
}

}  // namespace machine
