// Decompression of one zlib stream in memory (compression lives in zlib_compress.cpp, so
// that a program which only unpacks links none of it).
#include "vpu/zlib_block.h"

#include <zlib.h>

#include "vpu/try_resize.h"

namespace vpu {

bool UncompressBlock(const uint8_t* data, uint32_t length, uint32_t declared, std::vector<uint8_t>& out)
{
    out.clear();
    // The block grows up to the declared length, so that must be one this build can
    // allocate (on the 32-bit build a larger resize throws std::length_error).
    if (declared > kMaxBlockLength || declared > out.max_size())
        return false;
    // Deflate never expands more than about 1032 to 1.
    if ((uint64_t)declared > (uint64_t)length * 1032 + 1024)
        return false;
    // The same result as uncompress into a block of declared bytes, but the block
    // grows with the data actually decompressed instead of trusting the header.
    z_stream z = {};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = (Bytef*)data;
    z.avail_in = length;
    size_t have = 0;
    int rc = Z_OK;
    for (;;) {
        if (have == out.size()) {
            if (out.size() >= declared) {
                // Full: only the end of the stream may follow.
                uint8_t probe;
                z.next_out = &probe;
                z.avail_out = 1;
                rc = inflate(&z, Z_FINISH);
                if (rc == Z_STREAM_END && z.avail_out == 1)
                    break;
                rc = Z_BUF_ERROR;
                break;
            }
            size_t grow = out.size() < 65536 ? 65536 : out.size();
            size_t next = out.size() + grow > declared ? declared : out.size() + grow;
            if (!TryResize(out, next)) {
                rc = Z_MEM_ERROR;
                break;
            }
        }
        z.next_out = out.data() + have;
        z.avail_out = (uInt)(out.size() - have);
        rc = inflate(&z, Z_NO_FLUSH);
        have = out.size() - z.avail_out;
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_out == 0))
            break;
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out > 0) {
            rc = Z_DATA_ERROR;  // input ended inside the stream
            break;
        }
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) {
        out.clear();
        out.shrink_to_fit();
        return false;
    }
    out.resize(have);
    return true;
}

}  // namespace vpu
