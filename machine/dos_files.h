#pragma once
// Files as DOS sees them: DOS names mapped onto the host's files, DOS attributes from the
// host's mode bits, and the DOS forms of PATH and of the program's own path.
//
// A name is used whole (a host path cut short would name a different file; one the host cannot
// take fails like a missing file or path), a leading drive letter and colon is dropped, '\' and '/'
// both separate directories, and a leading separator starts at the host's root (any other name at
// the current directory). Each component is looked up as written first; failing that, the
// first entry, in byte order of the names, that equals it without regard to ASCII case.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "machine/unique_fd.h"

namespace machine {

// DOS error codes of file operations.
inline constexpr uint16_t kDosFileNotFound = 2;
inline constexpr uint16_t kDosPathNotFound = 3;
inline constexpr uint16_t kDosAccessDenied = 5;

// DOS attribute bits.
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrVolume = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;

// A host path, or the DOS error that kept the name from mapping to one (then `path` is empty).
struct HostPath {
  uint16_t dos_error = 0;
  std::string path;
  bool ok() const { return dos_error == 0; }
};

struct OpenedFile {
  uint16_t dos_error = 0;
  UniqueFd fd;  // close-on-exec
  bool ok() const { return dos_error == 0; }
};

// 10h for a directory; 01h for anything else whose mode has no write bit at all (even when
// running as root, where the bits would not stop a write); otherwise 00h.
uint8_t DosAttributesOfMode(mode_t mode);

class DosFiles {
 public:
  // Relative names start at `current_directory`.
  explicit DosFiles(std::string current_directory = ".")
      : current_directory_(std::move(current_directory)) {}

  // The host path of an existing file or directory: error 2 when the last component is not
  // found, 3 when a directory on the way is not.
  HostPath Resolve(std::string_view dos_name) const;
  // Where a file of this name is created: an existing entry's path, or the last component as
  // written inside the (existing) directory. Error 3 when a directory on the way is missing.
  HostPath ResolveForCreate(std::string_view dos_name) const;

  // nullopt when not found.
  std::optional<uint8_t> GetAttributes(std::string_view dos_name) const;
  // 0, or 2/3 when not found, 5 when asked for the directory or volume bit. 01h takes every
  // write bit away; without 01h the owner gets the write permission back. Directories keep
  // their mode.
  uint16_t SetAttributes(std::string_view dos_name, uint8_t attributes) const;

  // Opens a regular file; anything else (a directory, a device, a FIFO) fails with 5, and the
  // open never waits.
  OpenedFile OpenForReading(std::string_view dos_name) const;
  // Creates the file or empties an existing one. A file marked read-only (see
  // DosAttributesOfMode) or a directory fails with 5.
  OpenedFile CreateForWriting(std::string_view dos_name) const;

 private:
  HostPath Map(std::string_view dos_name, bool for_create) const;

  std::string current_directory_;
};

// PATH as a DOS program reads it: every ':' turned into ';' and every '/' into '\'.
std::string DosPathVariable(std::string_view host_path_variable);
// A host path in DOS form: every '/' turned into '\'.
std::string DosFormOfHostPath(std::string_view host_path);
// This program's absolute path in DOS form; nullopt when the system does not tell it.
std::optional<std::string> DosProgramPath();

}  // namespace machine
