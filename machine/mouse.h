#pragma once
// Interrupt 33h: the machine has no mouse, but the pointer's visibility count is kept so
// programs that hide and show it around screen changes behave as with a driver.

#include <cstdint>

#include "machine/registers.h"

namespace machine {

class MouseService {
 public:
  void Handle(Registers& regs);
  // 0 shown, below 0 hidden (a driver starts hidden at -1).
  int visibility() const { return visibility_; }

 private:
  int visibility_ = -1;
};

}  // namespace machine
