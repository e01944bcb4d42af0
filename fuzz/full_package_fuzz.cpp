// Full package reader over arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vpu/full_package.h"
#include "vpu/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vpu::MemoryStream s(data, (uint32_t)size);
    std::vector<uint8_t> content;
    if (!vpu::ReadFullPackage(s, content) && !content.empty())
        abort();  // a failed read leaves nothing behind
    return 0;
}
