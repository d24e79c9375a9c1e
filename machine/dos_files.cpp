#include "machine/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace machine {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::vector<std::string> Components(std::string_view name) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : name) {
    if (IsSeparator(c)) {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

std::string Join(const std::string& directory, const std::string& name) {
  if (directory == ".") return name;
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

bool Exists(const std::string& path) {
  struct stat st;
  return fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of `directory` that `name` means: itself when it exists, else the first entry in
// byte order that equals it without regard to ASCII case.
std::optional<std::string> FindEntry(const std::string& directory, const std::string& name) {
  if (Exists(Join(directory, name))) return name;
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* entry = readdir(dir)) {
    std::string_view candidate = entry->d_name;
    if (EqualIgnoringAsciiCase(candidate, name) && (!found || candidate < *found))
      found = std::string(candidate);
  }
  closedir(dir);
  return found;
}

uint16_t OpenError(int error) {
  switch (error) {
    case ENOENT:
    case ENAMETOOLONG:
      return kDosPathNotFound;
    default:
      return kDosAccessDenied;
  }
}

}  // namespace

uint8_t DosAttributesOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return kAttrDirectory;
  return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? kAttrReadOnly : 0;
}

HostPath DosFiles::Map(std::string_view dos_name, bool for_create) const {
  if (dos_name.size() >= 2 && dos_name[1] == ':' &&
      ((dos_name[0] >= 'A' && dos_name[0] <= 'Z') || (dos_name[0] >= 'a' && dos_name[0] <= 'z')))
    dos_name.remove_prefix(2);
  const bool from_root = !dos_name.empty() && IsSeparator(dos_name[0]);
  const std::vector<std::string> parts = Components(dos_name);

  std::string path = from_root ? "/" : current_directory_;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    if (!IsDirectory(path)) return {kDosPathNotFound, {}};
    std::optional<std::string> entry = FindEntry(path, parts[i]);
    if (!entry) {
      if (!last) return {kDosPathNotFound, {}};
      if (!for_create) return {kDosFileNotFound, {}};
      entry = parts[i];  // a new file gets the name as written
    }
    path = Join(path, *entry);
  }
  return {0, path};
}

HostPath DosFiles::Resolve(std::string_view dos_name) const {
  return Map(dos_name, false);
}

HostPath DosFiles::ResolveForCreate(std::string_view dos_name) const {
  return Map(dos_name, true);
}

std::optional<uint8_t> DosFiles::GetAttributes(std::string_view dos_name) const {
  HostPath host = Resolve(dos_name);
  struct stat st;
  if (!host.ok() || stat(host.path.c_str(), &st) != 0) return std::nullopt;
  return DosAttributesOfMode(st.st_mode);
}

uint16_t DosFiles::SetAttributes(std::string_view dos_name, uint8_t attributes) const {
  if (attributes & (kAttrVolume | kAttrDirectory)) return kDosAccessDenied;
  HostPath host = Resolve(dos_name);
  if (!host.ok()) return host.dos_error;
  struct stat st;
  if (stat(host.path.c_str(), &st) != 0) return kDosFileNotFound;
  if (S_ISDIR(st.st_mode)) return 0;
  mode_t mode = st.st_mode & 07777;
  if (attributes & kAttrReadOnly)
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  if (chmod(host.path.c_str(), mode) != 0) return kDosAccessDenied;
  return 0;
}

OpenedFile DosFiles::OpenForReading(std::string_view dos_name) const {
  HostPath host = Resolve(dos_name);
  if (!host.ok()) return {host.dos_error, {}};
  if (IsDirectory(host.path)) return {kDosAccessDenied, {}};
  // Non-blocking, so that a FIFO with no writer cannot hold the open; only a regular file is
  // read, so that no device can feed a read forever.
  UniqueFd fd(open(host.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return {errno == ENOENT ? kDosFileNotFound : kDosAccessDenied, {}};
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {kDosAccessDenied, {}};
  if (fcntl(fd.get(), F_SETFL, O_RDONLY) != 0) return {kDosAccessDenied, {}};
  return {0, std::move(fd)};
}

OpenedFile DosFiles::CreateForWriting(std::string_view dos_name) const {
  HostPath host = ResolveForCreate(dos_name);
  if (!host.ok()) return {host.dos_error, {}};
  struct stat st;
  if (stat(host.path.c_str(), &st) == 0 && (DosAttributesOfMode(st.st_mode) != 0))
    return {kDosAccessDenied, {}};  // a directory, or a file marked read-only
  UniqueFd fd(open(host.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return {OpenError(errno), {}};
  return {0, std::move(fd)};
}

std::string DosPathVariable(std::string_view host_path_variable) {
  std::string out(host_path_variable);
  for (char& c : out) {
    if (c == ':') c = ';';
    if (c == '/') c = '\\';
  }
  return out;
}

std::string DosFormOfHostPath(std::string_view host_path) {
  std::string out(host_path);
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::optional<std::string> DosProgramPath() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
  return DosFormOfHostPath(std::string_view(buffer, static_cast<std::size_t>(n)));
}

}  // namespace machine
