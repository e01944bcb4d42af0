// Script interpreter: the first four bytes give the source and output lengths, the
// source is taken from the input, the rest is the script.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vpu/difference_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    uint32_t sourceLength = data[0] | (data[1] << 8);
    uint32_t outputLength = data[2] | (data[3] << 8);
    data += 4;
    size -= 4;
    if (sourceLength > size)
        sourceLength = (uint32_t)size;
    const uint8_t* script = data + sourceLength;
    uint32_t scriptLength = (uint32_t)(size - sourceLength);
    // Exact-size heap blocks so that any overrun shows.
    std::vector<uint8_t> source(data, data + sourceLength), output(outputLength);
    std::vector<uint8_t> copy(script, script + scriptLength);
    int events = 0;
    bool ok = vpu::ApplyDifferenceScript(source.data(), sourceLength, output.data(), outputLength, copy.data(),
                                         scriptLength, [&](int e, uint32_t v) {
                                             if (e == 1 && v > scriptLength)
                                                 abort();
                                             events++;
                                         });
    uint64_t produced = 0;
    if (vpu::MeasureDifferenceScript(sourceLength, copy.data(), scriptLength, produced) != ok)
        abort();  // checking and running agree
    if (events < 2)
        abort();
    return 0;
}
