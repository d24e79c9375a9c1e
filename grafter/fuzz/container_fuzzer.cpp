// libFuzzer target: every input is a file for the block search, the index reader and a copy.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "grafter/fuzz/container_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string problem = grafter::CheckContainer({data, size});
  if (!problem.empty()) {
    std::fprintf(stderr, "broken expectation: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
