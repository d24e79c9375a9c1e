#pragma once
// Services 65h, 66h and 68h: the IDE's calls into kase. Each takes the caller's saved registers
// and reaches the caller's stack frame through SS and BP; only the registers named below change.
//
//   65h RecaseLine    ES:SI line, CX count, SS:[BP-36] EnableWord, SS:[BP-38] offset in SS of
//                     the class array                       -> DX = 0, line re-cased in place
//   66h SetWatchRef   far pointer at SS:[BP+6] (offset), SS:[BP+8] (segment)
//                                                           -> ES:DI = the pointer
//   68h SetMarkValue  AL                                    -> AH = 0

#include <array>
#include <cstdint>
#include <optional>

#include "kase/cpu_frame.h"
#include "casing/dictionary/word_lists.h"
#include "casing/recasing/dictionary_matching.h"
#include "kase/shared_state.h"

namespace kase {

// What the services keep between calls, and the scratch storage of one line, held for the whole
// run so that no call allocates.
struct IdeServiceState {
  std::optional<FarAddress> watch_ref;  // WatchRef: none before the first call of 66h
  uint8_t mark_value = 0;               // MarkValue
  MatchScratch scratch;
  std::array<uint8_t, 0x8000> line{};
  std::array<uint8_t, 0x8000> classes{};
};

void ServeRecaseLine(CpuFrame& caller, PcMemory& memory, SharedState& shared,
                     const ClassModeTable& modes, const WordLists& words,
                     IdeServiceState& services);
void ServeSetWatchRef(CpuFrame& caller, const PcMemory& memory, IdeServiceState& services);
void ServeSetMarkValue(CpuFrame& caller, IdeServiceState& services);

}  // namespace kase
