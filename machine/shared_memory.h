#pragma once
// The machine's memory as a shared memory object: a memfd of exactly kMemorySize bytes, mapped
// MAP_SHARED so the host and every guest see the same bytes.

#include <cstdint>
#include <optional>
#include <span>

#include "machine/memory.h"
#include "machine/unique_fd.h"

namespace machine {

class SharedMemory {
 public:
  // A fresh, zeroed memfd (close-on-exec; a guest's start makes its copy inheritable).
  static std::optional<SharedMemory> Create();
  // Maps an inherited descriptor after checking that it is a memfd of exactly kMemorySize
  // bytes. The descriptor is borrowed: it stays open and is not closed by this object.
  static std::optional<SharedMemory> Attach(int fd);

  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&& other) noexcept;
  ~SharedMemory();

  int fd() const { return owned_fd_.valid() ? owned_fd_.get() : borrowed_fd_; }
  std::span<uint8_t> bytes() const { return {mapping_, mapping_ ? kMemorySize : 0}; }

 private:
  SharedMemory(UniqueFd owned, int borrowed, uint8_t* mapping)
      : owned_fd_(std::move(owned)), borrowed_fd_(borrowed), mapping_(mapping) {}
  void Unmap();

  UniqueFd owned_fd_;
  int borrowed_fd_ = -1;
  uint8_t* mapping_ = nullptr;
};

// True when `fd` is a memfd of exactly kMemorySize bytes.
bool IsMachineMemory(int fd);

}  // namespace machine
