// The payload directory of a self-extracting setup over arbitrary bytes: every file it
// accepts lies inside the signed part.
#include <cstdint>
#include <cstdlib>

#include "vpu/setup_payload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vpu::SetupPayload payload;
    if (vpu::ParseSetupPayload(data, size, payload))
        for (const vpu::SetupFile& f : payload.files)
            if ((uint64_t)f.offset + f.size > size || !vpu::IsSetupFileName(f.name))
                abort();
    return 0;
}
