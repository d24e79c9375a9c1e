#include "kase/engine/ide_services.h"

#include "kase/engine/recase_gate.h"

namespace kase {

namespace {

// Frame offsets from the caller's BP.
constexpr int kEnableWordOffset = -36;
constexpr int kClassArrayOffset = -38;
constexpr int kWatchPointerOffset = 6;
// WatchRef points this far past the pointer the IDE hands over.
constexpr uint16_t kWatchedValueDistance = 20;

uint16_t FrameWord(const PcMemory& memory, const CpuFrame& caller, int offset) {
  return memory.Read16(caller.ss, static_cast<uint16_t>(caller.bp + offset));
}

class WatchedValueFromMemory : public WatchedValueReader {
 public:
  WatchedValueFromMemory(const PcMemory& memory, const std::optional<FarAddress>& where)
      : memory_(memory), where_(where) {}
  std::optional<uint16_t> ReadWatchedValue() override {
    if (!where_) return std::nullopt;
    return memory_.Read16(where_->segment, where_->offset);
  }

 private:
  const PcMemory& memory_;
  const std::optional<FarAddress>& where_;
};

}  // namespace

void ServeRecaseLine(CpuFrame& caller, PcMemory& memory, SharedState& shared,
                     const ClassModeTable& modes, const WordLists& words,
                     IdeServiceState& services) {
  caller.dx = 0;
  RecaseGateInputs gate;
  gate.enable_word = FrameWord(memory, caller, kEnableWordOffset);
  gate.key_class = shared.key_class;
  gate.auto_correct_on = shared.auto_correct_on;
  gate.mark_value = services.mark_value;
  auto count = static_cast<int16_t>(caller.cx);
  WatchedValueFromMemory watched(memory, services.watch_ref);
  // The line and its classes are copied out and, when the gate let it through, back; offsets
  // wrap inside their segments, so whatever the caller hands over stays inside the machine.
  const int size = count > 0 ? count : 0;
  const uint16_t classes_at = FrameWord(memory, caller, kClassArrayOffset);
  for (int i = 0; i < size; ++i) {
    auto step = static_cast<uint16_t>(i);
    services.line[i] = memory.Read8(caller.es, static_cast<uint16_t>(caller.si + step));
    services.classes[i] = memory.Read8(caller.ss, static_cast<uint16_t>(classes_at + step));
  }
  std::span<uint8_t> line(services.line.data(), static_cast<std::size_t>(size));
  std::span<const uint8_t> classes(services.classes.data(), static_cast<std::size_t>(size));
  if (GateAndRecaseLine(line, classes, count, gate, watched, modes, words, services.scratch)) {
    for (int i = 0; i < size; ++i)
      memory.Write8(caller.es, static_cast<uint16_t>(caller.si + i), services.line[i]);
  }
  shared.editor_active = true;
}

void ServeSetWatchRef(CpuFrame& caller, const PcMemory& memory, IdeServiceState& services) {
  FarAddress pointer{FrameWord(memory, caller, kWatchPointerOffset + 2),
                     FrameWord(memory, caller, kWatchPointerOffset)};
  caller.es = pointer.segment;
  caller.di = pointer.offset;
  services.watch_ref =
      FarAddress{pointer.segment, static_cast<uint16_t>(pointer.offset + kWatchedValueDistance)};
}

void ServeSetMarkValue(CpuFrame& caller, IdeServiceState& services) {
  services.mark_value = caller.al();
  caller.set_ah(0);
}

}  // namespace kase
