#pragma once
// The interrupt vector table and native handlers. Vector n lives at 0000:4n in memory (offset
// word, then segment word) and that is its only copy. A handler is native code registered at a
// segment:offset address; dispatching interrupt n reads vector n from memory and calls the
// handler registered at that address, so saving, replacing and restoring vectors works exactly
// as on DOS.

#include <cstdint>
#include <functional>
#include <map>

#include "machine/memory.h"
#include "machine/registers.h"

namespace machine {

// A handler gets the caller's saved registers and changes them in place to return results.
using Handler = std::function<void(Registers& caller_regs)>;

class InterruptTable {
 public:
  explicit InterruptTable(Memory& memory) : memory_(memory) {}

  FarPtr GetVector(uint8_t n) const;
  void SetVector(uint8_t n, FarPtr where);

  // Registers (or replaces) the native handler at `where`.
  void RegisterHandler(FarPtr where, Handler handler);
  bool HasHandler(FarPtr where) const;

  // Runs interrupt n through the vector in memory. An address with no handler behind it leaves
  // the registers unchanged. Handlers may call Interrupt again (nested calls).
  void Interrupt(uint8_t n, Registers& regs);
  // Calls the handler at `where` as an interrupt: what a hook does to chain to the handler it
  // replaced.
  void CallHandler(FarPtr where, Registers& regs);

  // Nested calls deeper than this return the registers unchanged instead of exhausting the
  // stack (a hook that ends up calling itself).
  static constexpr int kMaxDepth = 64;

 private:
  static uint32_t Key(FarPtr p) { return uint32_t{p.segment} << 16 | p.offset; }

  Memory& memory_;
  std::map<uint32_t, Handler> handlers_;  // node-based: entries stay put while one runs
  int depth_ = 0;
};

}  // namespace machine
