#include "ide/host_files.h"

#include <cerrno>
#include <fstream>
#include <iterator>

namespace ide {

FileContents HostFiles::Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {errno == ENOENT ? ReadStatus::kMissing : ReadStatus::kFailed, {}};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {ReadStatus::kFailed, {}};
  return {ReadStatus::kOk, std::move(bytes)};
}

bool HostFiles::Write(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace ide
