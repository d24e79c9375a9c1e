#include "kase/testing/allocation_failure.h"

#include <cstdlib>
#include <new>

namespace kase {
namespace {

// Test-only switches; the tests that use them run on one thread.
long countdown = 0;
bool failed = false;
int shields = 0;

void* Allocate(std::size_t size) {
  if (countdown > 0 && shields == 0 && --countdown == 0) {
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
