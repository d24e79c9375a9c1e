#pragma once
// Files as the host sees them: the IDE edits ordinary files of the system it runs on.

#include "ide/pc.h"

namespace ide {

class HostFiles : public Files {
 public:
  FileContents Read(const std::string& path) override;
  bool Write(const std::string& path, std::string_view bytes) override;
};

}  // namespace ide
