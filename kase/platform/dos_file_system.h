#pragma once
// kase's files on the machine's DOS view of the host's files. A file that is written is always
// written whole: the new contents go to an unnamed file beside it, which replaces it only once
// every write and the sync have succeeded. Where the folder takes no new file but the file may
// be written, it is rewritten in place, its room claimed first.

#include "casing/file_system.h"
#include "machine/dos_files.h"

namespace kase {

class DosFileSystem : public FileSystem {
 public:
  explicit DosFileSystem(machine::DosFiles files = machine::DosFiles())
      : files_(std::move(files)) {}

  std::optional<uint8_t> GetAttributes(std::string_view name) override;
  bool SetAttributes(std::string_view name, uint8_t attributes) override;
  std::optional<FileStamp> Stamp(std::string_view name) override;
  std::unique_ptr<ByteSource> OpenRead(std::string_view name) override;
  std::unique_ptr<FileReplacement> Create(std::string_view name) override;

  const machine::DosFiles& dos_files() const { return files_; }

 private:
  machine::DosFiles files_;
};

}  // namespace kase
