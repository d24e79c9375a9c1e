#pragma once
// Interrupt 10h, the video service. Text modes only; page 0 at B800:0000 is the one shown.

#include <cstdint>

#include "machine/console.h"
#include "machine/memory.h"
#include "machine/registers.h"

namespace machine {

struct VideoMode {
  uint16_t number;  // BIOS mode (below 100h) or VESA mode
  uint16_t columns;
  uint16_t rows;
};

inline constexpr VideoMode kVideoModes[] = {
    {0x001, 40, 25},  {0x003, 80, 25},  {0x108, 80, 60},  {0x109, 132, 25},
    {0x10A, 132, 43}, {0x10B, 132, 50}, {0x10C, 132, 60},
};

class VideoService {
 public:
  VideoService(Memory& memory, Console& console) : memory_(memory), console_(console) {}

  void Handle(Registers& regs);

  // Sets a mode of kVideoModes: fills the BIOS data area, homes the cursor, shape 0607h, and
  // clears text memory to 0720h cells unless `keep_screen`. False (nothing changed) for a mode
  // the machine does not have.
  bool SetMode(uint16_t number, bool keep_screen);
  // The current mode as interrupt 10h AX=4F03h reports it.
  uint16_t CurrentMode() const;

 private:
  Memory& memory_;
  Console& console_;
};

}  // namespace machine
