#include "ide/host_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "files/replace_file.h"

namespace ide {

FileContents HostFiles::Read(const std::string& path) {
  std::error_code error;
  std::filesystem::file_status status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return {ReadStatus::kMissing, {}};
  if (error || std::filesystem::is_directory(status)) return {ReadStatus::kFailed, {}};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {ReadStatus::kFailed, {}};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {ReadStatus::kFailed, {}};
  return {ReadStatus::kOk, std::move(bytes)};
}

WriteResult HostFiles::Write(const std::string& path, std::string_view bytes) {
  // Where the folder takes no new file but the file may be written, the only way left to save is
  // in place.
  const files::Status status =
      files::ReplaceFile(path, bytes, {files::ClosedFolder::kRewriteInPlace});
  if (!status.ok()) return {false, status.Message()};
  return {};
}

}  // namespace ide
