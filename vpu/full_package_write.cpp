// Writing full packages: the compressing half, apart from the reader.
#include "vpu/full_package.h"

#include "vpu/file_stream.h"
#include "vpu/little_endian.h"
#include "vpu/zlib_block.h"

namespace vpu {

bool BuildFullPackage(const uint8_t* content, size_t length, std::vector<uint8_t>& out)
{
    std::vector<uint8_t> packed;
    if (!CompressBlock(content, length, packed))
        return false;
    out.assign(kFullPackageMagic, kFullPackageMagic + 16);
    AppendU32LE(out, (uint32_t)length);
    AppendU32LE(out, (uint32_t)packed.size());
    out.insert(out.end(), packed.begin(), packed.end());
    return true;
}

bool WriteFullPackage(const std::string& path, const uint8_t* content, size_t length)
{
    FileStream f;
    if (!f.Open(path, FileCreate))
        return false;
    std::vector<uint8_t> packed;
    bool ok = CompressBlock(content, length, packed);
    if (ok) {
        uint32_t n = 0;
        ok = f.Write(kFullPackageMagic, 16, &n) && f.WriteU32((uint32_t)length) &&
             f.WriteU32((uint32_t)packed.size()) && f.Write(packed.data(), (uint32_t)packed.size(), &n);
    }
    // Leave no partly written package behind.
    if (!ok)
        f.SetDeleteOnClose(true);
    f.Close();
    return ok;
}

}  // namespace vpu
