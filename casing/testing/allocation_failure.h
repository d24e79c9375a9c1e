#pragma once
// Makes operator new fail on purpose, for tests of what happens when memory runs out. The file
// beside it replaces the global operator new, so only test programs that need it link it.

#include <cstddef>

namespace kase {

// The n-th allocation from now (1: the next one) throws std::bad_alloc; 0 turns it off.
void FailAllocationNumber(long n);
// True when an allocation was made to fail since the last FailAllocationNumber.
bool AllocationFailed();

// While one exists, allocations are neither counted nor failed: for the test's own fakes,
// which stand in for parts of the PC that allocate nothing.
class AllocationShield {
 public:
  AllocationShield();
  ~AllocationShield();
  AllocationShield(const AllocationShield&) = delete;
  AllocationShield& operator=(const AllocationShield&) = delete;
};

}  // namespace kase
