// zlib's one-call functions over memory blocks.
#include "vpu/zlib_block.h"

#include <zlib.h>

#include <new>

namespace vpu {

bool CompressBlock(const uint8_t* data, size_t length, std::vector<uint8_t>& out)
{
    if (length > 0xFFFFFFF0u)
        return false;
    // The historical bound (length + 0.1% + 12) or zlib's own, whichever is larger.
    uLong bound = (uLong)(length / 1000 + length + 12);
    if (compressBound((uLong)length) > bound)
        bound = compressBound((uLong)length);
    try {
        out.resize(bound);
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
    uLongf n = bound;
    static const Bytef empty = 0;
    if (compress2(out.data(), &n, length ? data : &empty, (uLong)length, 9) != Z_OK) {
        out.clear();
        return false;
    }
    out.resize(n);
    return true;
}

bool UncompressBlock(const uint8_t* data, uint32_t length, uint32_t declared, std::vector<uint8_t>& out)
{
    out.clear();
    // Deflate never expands more than about 1032 to 1.
    if ((uint64_t)declared > (uint64_t)length * 1032 + 1024)
        return false;
    try {
        out.resize(declared ? declared : 1);
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
    uLongf n = declared;
    int rc = uncompress(out.data(), &n, data, length);
    if (rc != Z_OK) {
        out.clear();
        out.shrink_to_fit();
        return false;
    }
    out.resize(n);
    return true;
}

}  // namespace vpu
