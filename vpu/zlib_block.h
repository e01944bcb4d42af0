#pragma once
// One zlib stream in and out of memory, shared by both package layouts.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vpu {

// The largest block a package may declare: what one allocation of the 32-bit installer
// can hold (a vector's max_size there). Every build refuses more, so that the maker's
// tool and the installer agree on which packages can be read.
const uint32_t kMaxBlockLength = 0x7FFFFFFF;

// compress2 at level 9. False when zlib fails.
bool CompressBlock(const uint8_t* data, size_t length, std::vector<uint8_t>& out);
// uncompress into a buffer of declared bytes; out gets the length zlib reports.
// A declared length above kMaxBlockLength, or that no stream of this size could fill,
// is refused unread.
bool UncompressBlock(const uint8_t* data, uint32_t length, uint32_t declared, std::vector<uint8_t>& out);

}  // namespace vpu
