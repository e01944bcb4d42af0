// Difference packages: "QDXsetupDPkgFile", unused value, new content length, new
// signature payload, script length, compressed length, zlib data.
#include "vpu/difference_package.h"

#include <cstring>

#include "vpu/file_stream.h"
#include "vpu/little_endian.h"
#include "vpu/zlib_block.h"

namespace vpu {

const char kDifferencePackageMagic[16] = {'Q', 'D', 'X', 's', 'e', 't', 'u', 'p',
                                          'D', 'P', 'k', 'g', 'F', 'i', 'l', 'e'};

bool ReadDifferencePackage(ByteStream& stream, DifferenceHeader& header, std::vector<uint8_t>& script)
{
    script.clear();
    uint8_t magic[16];
    if (!stream.ReadAll(magic, 16) || memcmp(magic, kDifferencePackageMagic, 16) != 0)
        return false;
    DifferenceHeader h;
    uint32_t scriptLength, compressedLength;
    if (!stream.ReadU32(h.unused) || !stream.ReadU32(h.newContentLength) || !stream.ReadAll(h.newSignature, 40) ||
        !stream.ReadU32(scriptLength) || !stream.ReadU32(compressedLength))
        return false;
    uint8_t* packed = stream.ReadBlock(compressedLength);
    if (!packed)
        return false;
    bool ok = UncompressBlock(packed, compressedLength, scriptLength, script);
    stream.ReleaseBlock(packed);
    if (ok)
        header = h;
    return ok;
}

bool LoadDifferencePackage(const std::string& path, DifferenceHeader& header, std::vector<uint8_t>& script)
{
    script.clear();
    FileStream f;
    if (!f.Open(path, FileRead))
        return false;
    return ReadDifferencePackage(f, header, script);
}

bool BuildDifferencePackage(const DifferenceHeader& header, const uint8_t* script, size_t length,
                            std::vector<uint8_t>& out)
{
    std::vector<uint8_t> packed;
    if (!CompressBlock(script, length, packed))
        return false;
    AssembleDifferencePackage(header, (uint32_t)length, packed.data(), packed.size(), out);
    return true;
}

void AssembleDifferencePackage(const DifferenceHeader& header, uint32_t scriptLength, const uint8_t* packed,
                               size_t packedLength, std::vector<uint8_t>& out)
{
    out.assign(kDifferencePackageMagic, kDifferencePackageMagic + 16);
    AppendU32LE(out, header.unused);
    AppendU32LE(out, header.newContentLength);
    out.insert(out.end(), header.newSignature, header.newSignature + 40);
    AppendU32LE(out, scriptLength);
    AppendU32LE(out, (uint32_t)packedLength);
    out.insert(out.end(), packed, packed + packedLength);
}

bool WriteDifferencePackage(const std::string& path, const DifferenceHeader& header, const uint8_t* script,
                            size_t length)
{
    std::vector<uint8_t> bytes;
    if (!BuildDifferencePackage(header, script, length, bytes))
        return false;
    FileStream f;
    if (!f.Open(path, FileCreate))
        return false;
    uint32_t n = 0;
    bool ok = f.Write(bytes.data(), (uint32_t)bytes.size(), &n);
    if (!ok)
        f.SetDeleteOnClose(true);
    f.Close();
    return ok;
}

}  // namespace vpu
