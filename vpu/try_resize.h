#pragma once
// Growing a byte block to a length read from outside input, without an exception leaving.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vpu {

// Resizes block to length (new bytes zero). False, with block unchanged, when the memory
// cannot be had.
bool TryResize(std::vector<uint8_t>& block, size_t length);

}  // namespace vpu
