#include "machine/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>

namespace machine {
namespace {

uint8_t* MapShared(int fd) {
  void* p = mmap(nullptr, kMemorySize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

}  // namespace

bool IsMachineMemory(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<std::size_t>(st.st_size) != kMemorySize) return false;
  // A memfd's /proc link reads "/memfd:<name> (deleted)"; files on tmpfs would also answer
  // the seals query, so that alone does not tell.
  char link[64];
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(path.c_str(), link, sizeof link);
  if (n >= 0) return std::string_view(link, static_cast<std::size_t>(n)).starts_with("/memfd:");
  return fcntl(fd, F_GET_SEALS) >= 0;  // no /proc: only shared memory answers this
}

std::optional<SharedMemory> SharedMemory::Create() {
  UniqueFd fd =
      AboveStandardStreams(UniqueFd(memfd_create("kase-machine", MFD_CLOEXEC | MFD_ALLOW_SEALING)));
  if (!fd.valid()) return std::nullopt;
  if (ftruncate(fd.get(), kMemorySize) != 0) return std::nullopt;
  // The size is part of the interface: nobody may grow or shrink it.
  fcntl(fd.get(), F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);
  uint8_t* mapping = MapShared(fd.get());
  if (mapping == nullptr) return std::nullopt;
  return SharedMemory(std::move(fd), -1, mapping);
}

std::optional<SharedMemory> SharedMemory::Attach(int fd) {
  if (!IsMachineMemory(fd)) return std::nullopt;
  uint8_t* mapping = MapShared(fd);
  if (mapping == nullptr) return std::nullopt;
  return SharedMemory(UniqueFd(), fd, mapping);
}

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : owned_fd_(std::move(other.owned_fd_)),
      borrowed_fd_(std::exchange(other.borrowed_fd_, -1)),
      mapping_(std::exchange(other.mapping_, nullptr)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
  if (this != &other) {
    Unmap();
    owned_fd_ = std::move(other.owned_fd_);
    borrowed_fd_ = std::exchange(other.borrowed_fd_, -1);
    mapping_ = std::exchange(other.mapping_, nullptr);
  }
  return *this;
}

SharedMemory::~SharedMemory() {
  Unmap();
}

void SharedMemory::Unmap() {
  if (mapping_ != nullptr) munmap(mapping_, kMemorySize);
  mapping_ = nullptr;
}

}  // namespace machine
