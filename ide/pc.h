#pragma once
// What the editor needs of the world: the PC it runs on (interrupts and memory) and the files it
// edits. The program binds these to the machine and the host's files; tests bind them to fakes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "machine/memory.h"
#include "machine/registers.h"

namespace ide {

class Pc {
 public:
  virtual ~Pc() = default;
  // Runs interrupt `number` with `regs`; nullopt when the machine is gone.
  virtual std::optional<machine::Registers> Int(uint8_t number, const machine::Registers& regs) = 0;
  virtual machine::Memory& memory() = 0;
  // Called after a key check found nothing waiting: pauses briefly so an idle editor stays cheap.
  virtual void Idle() = 0;
};

enum class ReadStatus { kOk, kMissing, kFailed };

struct FileContents {
  ReadStatus status = ReadStatus::kOk;
  std::string bytes;
};

// What a save came to: done, or why not (an error text such as "No space left on device").
struct WriteResult {
  bool ok = true;
  std::string reason;
};

class Files {
 public:
  virtual ~Files() = default;
  virtual FileContents Read(const std::string& path) = 0;
  // Replaces the file's contents, all or nothing: after a failure the file is as it was.
  virtual WriteResult Write(const std::string& path, std::string_view bytes) = 0;
};

}  // namespace ide
