#pragma once
// The body of the container fuzzer, shared with the fixed-seed test that runs in every build.

#include <cstdint>
#include <span>
#include <string>

namespace grafter {

// Treats `bytes` as a file: searches it for a block and reads its index, checks what comes
// back, then copies the block into an empty file and into the bytes themselves and reads the
// results again. Returns a description of the first broken expectation, or an empty string.
std::string CheckContainer(std::span<const uint8_t> bytes);

}  // namespace grafter
