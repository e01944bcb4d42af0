// Difference package reader over arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vpu/difference_package.h"
#include "vpu/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vpu::MemoryStream s(data, (uint32_t)size);
    vpu::DifferenceHeader h;
    std::vector<uint8_t> script;
    if (!vpu::ReadDifferencePackage(s, h, script) && !script.empty())
        abort();
    return 0;
}
