// The payload directory of a self-extracting setup over arbitrary bytes: every file it
// accepts lies inside the signed part, and unpacks to exactly its size or to nothing.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vpu/setup_payload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vpu::SetupPayload payload;
    if (vpu::ParseSetupPayload(data, size, payload))
        for (const vpu::SetupFile& f : payload.files) {
            if ((uint64_t)f.offset + f.stored > size || !vpu::IsSetupFileName(f.name))
                abort();
            std::vector<uint8_t> out;
            if (vpu::UnpackSetupFile(data, f, out) ? out.size() != f.size : !out.empty())
                abort();
        }
    return 0;
}
