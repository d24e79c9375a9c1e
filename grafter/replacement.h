#pragma once
// A new file made beside a destination that takes the destination's place only when it is
// complete, as the files library replaces a file (files/replace_file.h): until Commit() succeeds,
// the destination keeps exactly the bytes it had (or stays absent), and the new file, which no
// other user can read meanwhile, goes again whatever goes wrong. A folder that takes no new file
// refuses the run.
//
// While a Replacement exists, the signals that ask the program to stop (interrupt, quit, hang-up,
// terminate) are held back and take effect once it is gone, so that stopping grafter never
// leaves the new file behind. Only a kill that cannot be held back (SIGKILL, a power cut) can,
// and then only for the moment the new file has a hidden name before the rename; the next
// replacement in that folder removes it.

#include <signal.h>

#include <memory>
#include <optional>
#include <string>

#include "files/replace_file.h"
#include "grafter/file_io.h"
#include "grafter/stream.h"

namespace grafter {

class Replacement {
 public:
  // Creates the new file in the folder of `path`, which it is to replace (symbolic links
  // followed). The new file takes over the permission bits and owner of a file it replaces (the
  // owner only where the process may set it); a new destination gets the usual permissions of a
  // created file. Null when the file cannot be created; errno tells why.
  static std::optional<Replacement> Begin(const std::string& path, const FileIo& io = SystemIo());

  Replacement(Replacement&& other) noexcept;
  Replacement& operator=(Replacement&&) = delete;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  // Removes the new file unless it was committed.
  ~Replacement();

  // A stream over the new file, empty, at position 0. Close it before Commit().
  FileStream OpenStream() const;

  // Puts the new file's bytes on the disk and renames it over the destination. False, with the
  // new file removed and errno set, when any step failed.
  bool Commit();

 private:
  Replacement() = default;
  void Discard();

  const FileIo* io_ = &SystemIo();
  // The library's last steps go through `io_`, so that tests can make them fail; kept apart so
  // that its address stays when the Replacement moves.
  std::unique_ptr<files::CommitCalls> calls_;
  std::optional<files::Replacement> replacement_;
  sigset_t previous_mask_{};
  bool active_ = false;  // this object owns the new file and the held-back signals
};

}  // namespace grafter
