// Full package reader over arbitrary bytes, checked against zlib's own uncompress.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vpu/full_package.h"
#include "vpu/little_endian.h"
#include "vpu/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vpu::MemoryStream s(data, (uint32_t)size);
    std::vector<uint8_t> content;
    bool ok = vpu::ReadFullPackage(s, content);
    if (!ok && !content.empty())
        abort();  // a failed read leaves nothing behind

    // The reader must agree with uncompress into a block of the declared length.
    if (size < 24 || memcmp(data, vpu::kFullPackageMagic, 16) != 0)
        return 0;
    uint32_t declared = vpu::GetU32LE(data + 16), packed = vpu::GetU32LE(data + 20);
    if (packed > size - 24 || declared > (1u << 20) || (uint64_t)declared > (uint64_t)packed * 1032 + 1024)
        return 0;
    std::vector<uint8_t> ref(declared ? declared : 1);
    uLongf n = declared;
    bool refOk = uncompress(ref.data(), &n, data + 24, packed) == Z_OK;
    if (refOk != ok || (ok && (n != content.size() || (n && memcmp(ref.data(), content.data(), n) != 0))))
        abort();
    return 0;
}
