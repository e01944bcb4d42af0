// Full packages: "QDXsetupFPkgFile", content length, compressed length, zlib data.
#include "vpu/full_package.h"

#include <cstdio>
#include <cstring>

#include <zlib.h>

#include "vpu/file_stream.h"
#include "vpu/little_endian.h"
#include "vpu/try_resize.h"
#include "vpu/zlib_block.h"

namespace vpu {

const char kFullPackageMagic[16] = {'Q', 'D', 'X', 's', 'e', 't', 'u', 'p', 'F', 'P', 'k', 'g', 'F', 'i', 'l', 'e'};

bool ReadFullPackage(ByteStream& stream, std::vector<uint8_t>& content)
{
    content.clear();
    uint8_t magic[16];
    if (!stream.ReadAll(magic, 16) || memcmp(magic, kFullPackageMagic, 16) != 0)
        return false;
    uint32_t contentLength, compressedLength;
    if (!stream.ReadU32(contentLength) || !stream.ReadU32(compressedLength))
        return false;
    uint8_t* packed = stream.ReadBlock(compressedLength);
    if (!packed)
        return false;
    bool ok = UncompressBlock(packed, compressedLength, contentLength, content);
    stream.ReleaseBlock(packed);
    return ok;
}

bool LoadCheckedFullPackage(const std::string& path, std::vector<uint8_t>& content)
{
    content.clear();
    FileStream f;
    if (!f.Open(path, FileRead))
        return false;
    uint8_t magic[16];
    uint32_t contentLength, compressedLength;
    if (!f.ReadAll(magic, 16) || memcmp(magic, kFullPackageMagic, 16) != 0 || !f.ReadU32(contentLength) ||
        !f.ReadU32(compressedLength))
        return false;
    // The bounds of UncompressBlock: what this build can hold, what deflate can expand to.
    if (contentLength > kMaxBlockLength || (uint64_t)contentLength > (uint64_t)compressedLength * 1032 + 1024 ||
        !TryResize(content, contentLength))
        return false;
    z_stream z = {};
    if (inflateInit(&z) != Z_OK)
        return false;
    std::vector<uint8_t> piece(64 * 1024);
    uint32_t left = compressedLength;
    // An empty content gets one spare byte, which the stream must leave unwritten.
    uint8_t spare = 0;
    z.next_out = contentLength ? content.data() : &spare;
    z.avail_out = contentLength ? contentLength : 1;
    int rc;
    for (;;) {
        if (z.avail_in == 0) {
            uint32_t n = left < piece.size() ? left : (uint32_t)piece.size(), got = 0;
            if (n == 0 || !f.Read(piece.data(), n, &got) || got != n) {
                rc = Z_DATA_ERROR;  // the stream does not end inside its compressed length
                break;
            }
            left -= n;
            z.next_in = piece.data();
            z.avail_in = n;
        }
        // Z_BUF_ERROR: the block is full and the stream goes on, more than declared.
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK)
            break;
    }
    const size_t have = contentLength ? contentLength - z.avail_out : 1 - z.avail_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END || (!contentLength && have)) {
        std::vector<uint8_t>().swap(content);
        return false;
    }
    content.resize(have);
    return true;
}

bool LoadFullPackage(const std::string& path, std::vector<uint8_t>& content)
{
    content.clear();
    FileStream f;
    if (!f.Open(path, FileRead))
        return false;
    return ReadFullPackage(f, content);
}

}  // namespace vpu
