#pragma once
// Files as the host sees them: the IDE edits ordinary files of the system it runs on.

#include "ide/pc.h"

namespace ide {

// Saving never leaves a file cut short: the new contents go to a temporary file beside the
// file (unnamed where the file system allows it, so a killed save leaves nothing behind), are
// synced, and replace the file by a rename only when every write succeeded. The file keeps its
// permission bits and, where the process may set it, its owner and group. A symbolic link
// stays a link: the file it leads to is replaced. Something that is not a regular file is
// never replaced. Where the directory takes no new file but the file itself is writable, the
// file is rewritten in place, as the only way left to save.
class HostFiles : public Files {
 public:
  FileContents Read(const std::string& path) override;
  WriteResult Write(const std::string& path, std::string_view bytes) override;
};

}  // namespace ide
