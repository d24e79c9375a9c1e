#pragma once
// A Console that keeps what was written, for tests.

#include <string>

#include "casing/text.h"

namespace kase {

class RecordingConsole : public Console {
 public:
  void Write(std::string_view bytes) override { out.append(bytes); }
  std::string out;
};

}  // namespace kase
