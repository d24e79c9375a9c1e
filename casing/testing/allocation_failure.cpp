#include "casing/testing/allocation_failure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace kase {
namespace {

// Test-only switches. Atomic, since a test may let the code under test start threads; the
// shield is for the test's own thread.
std::atomic<long> countdown = 0;
std::atomic<bool> failed = false;
thread_local int shields = 0;

void* Allocate(std::size_t size) {
  if (shields == 0 && countdown.load(std::memory_order_relaxed) > 0 && --countdown == 0) {
    failed = true;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void FailAllocationNumber(long n) {
  countdown = n;
  failed = false;
}

bool AllocationFailed() {
  return failed;
}

AllocationShield::AllocationShield() {
  ++shields;
}

AllocationShield::~AllocationShield() {
  --shields;
}

}  // namespace kase

void* operator new(std::size_t size) {
  return kase::Allocate(size);
}
void* operator new[](std::size_t size) {
  return kase::Allocate(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
