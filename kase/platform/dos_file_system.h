#pragma once
// kase's files on the machine's DOS view of the host's files. A file that is written is always
// written whole, as the files library replaces a file (files/replace_file.h); where the folder
// takes no new file but the file may be written, it is rewritten in place, its room claimed
// first. The lock for a change of the word file is the files library's.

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
  LockResult LockForChange(std::string_view name, std::chrono::milliseconds wait) override;
  bool CreateFolder(std::string_view name) override;

  const machine::DosFiles& dos_files() const { return files_; }

 private:
  machine::DosFiles files_;
};

}  // namespace kase
