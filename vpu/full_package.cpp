// Full packages: "QDXsetupFPkgFile", content length, compressed length, zlib data.
#include "vpu/full_package.h"

#include <cstdio>
#include <cstring>

#include "vpu/file_stream.h"
#include "vpu/little_endian.h"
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

bool LoadFullPackage(const std::string& path, std::vector<uint8_t>& content)
{
    content.clear();
    FileStream f;
    if (!f.Open(path, FileRead))
        return false;
    return ReadFullPackage(f, content);
}

}  // namespace vpu
