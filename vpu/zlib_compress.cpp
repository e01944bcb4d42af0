// Compression of one zlib stream in memory, kept apart from the decompression.
#include "vpu/zlib_block.h"

#include <zlib.h>

#include "vpu/try_resize.h"

namespace vpu {

bool CompressBlock(const uint8_t* data, size_t length, std::vector<uint8_t>& out)
{
    if (length > 0xFFFFFFF0u)
        return false;
    // The historical bound (length + 0.1% + 12) or zlib's own, whichever is larger.
    uLong bound = (uLong)(length / 1000 + length + 12);
    if (compressBound((uLong)length) > bound)
        bound = compressBound((uLong)length);
    if (!TryResize(out, bound)) {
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

}  // namespace vpu
