#pragma once
// A new file made beside a destination that takes the destination's place only when it is
// complete: until Commit() succeeds, the destination keeps exactly the bytes it had (or stays
// absent), and the new file is removed again whatever goes wrong.
//
// While a Replacement exists, the signals that ask the program to stop (interrupt, quit, hang-up,
// terminate) are held back and take effect once it is gone, so that stopping grafter never
// leaves the new file behind. Only a kill that cannot be held back (SIGKILL, a power cut) can.

#include <signal.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "grafter/file_io.h"
#include "grafter/stream.h"

namespace grafter {

class Replacement {
 public:
  // Creates the new file in the folder of `path`. `existing` describes the file it is to replace,
  // whose permission bits and owner the new file takes over, or is null when `path` names no file
  // yet (the new file then gets the usual permissions of a created file). Null when the file
  // cannot be created; errno tells why.
  static std::optional<Replacement> Begin(const std::string& path, const struct stat* existing,
                                          const FileIo& io = SystemIo());

  Replacement(Replacement&& other) noexcept;
  Replacement& operator=(Replacement&&) = delete;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  // Removes the new file unless it was committed.
  ~Replacement();

  // A stream over the new file, empty, at position 0. Close it before Commit().
  FileStream OpenStream() const;
  const std::string& temporary_path() const { return temporary_path_; }

  // Gives the new file the permission bits and owner of the file it replaces (the owner only
  // where the process may set it), puts its bytes on the disk, closes it and renames it over
  // the destination. False, with the new file removed and errno set, when any step failed.
  bool Commit();

 private:
  Replacement() = default;
  void Discard();

  const FileIo* io_ = &SystemIo();
  std::string path_;
  std::string temporary_path_;
  int descriptor_ = -1;
  bool replaces_ = false;  // an existing file, whose mode and owner follow
  struct stat existing_ {};
  sigset_t previous_mask_{};
  bool active_ = false;  // this object owns the new file and the held-back signals
};

}  // namespace grafter
