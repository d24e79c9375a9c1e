#pragma once
// Files as the host sees them: the IDE edits ordinary files of the system it runs on.

#include "ide/pc.h"

namespace ide {

// Saving replaces the file whole, as the files library does (files/replace_file.h): the new
// contents go to a file beside it that no other user can read, take over its permission bits and,
// where the process may set them, its owner and group, are synced and renamed over it, so a failure
// leaves the file as it was. A symbolic link stays a link: the file it leads to is replaced.
// Something that is not a regular file, or a read-only file, is never replaced. Where the folder
// takes no new file but the file itself is writable, the file is rewritten in place, its room
// claimed first, as the only way left to save.
class HostFiles : public Files {
 public:
  FileContents Read(const std::string& path) override;
  WriteResult Write(const std::string& path, std::string_view bytes) override;
};

}  // namespace ide
