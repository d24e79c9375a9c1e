/*
 * Vectors are read and written only through memory_ at segment 0. Dispatch looks the stored
 * segment:offset up in handlers_, and depth_ counts the handlers now running, which bounds
 * recursion.
 */
#include "machine/vectors.h"

#include <utility>

namespace machine {

FarPtr InterruptTable::GetVector(uint8_t n) const {
  // For n = 0x16, at is 0x58. The offset word is there and the segment word is at 0x5A.
  const uint16_t at = static_cast<uint16_t>(n * 4);
  return FarPtr{memory_.Read16(0, static_cast<uint16_t>(at + 2)), memory_.Read16(0, at)};
}

void InterruptTable::SetVector(uint8_t n, FarPtr where) {
  const uint16_t at = static_cast<uint16_t>(n * 4);
  memory_.Write16(0, at, where.offset);
  memory_.Write16(0, static_cast<uint16_t>(at + 2), where.segment);
}

void InterruptTable::RegisterHandler(FarPtr where, Handler handler) {
  handlers_[Key(where)] = std::move(handler);
}

bool InterruptTable::HasHandler(FarPtr where) const {
  return handlers_.count(Key(where)) != 0;
}

void InterruptTable::Interrupt(uint8_t n, Registers& regs) {
  CallHandler(GetVector(n), regs);
}

void InterruptTable::CallHandler(FarPtr where, Registers& regs) {
  auto it = handlers_.find(Key(where));
  if (it == handlers_.end() || depth_ >= kMaxDepth) return;
  // The count is raised around the call, so a handler that re-enters Interrupt sees the deeper
  // level.
  ++depth_;
  it->second(regs);
  --depth_;
}

}  // namespace machine
