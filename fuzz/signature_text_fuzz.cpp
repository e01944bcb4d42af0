// Text files checked for use (server lists, notes): the length to keep never runs past
// the buffer and never cuts into the signed part, for every kind a caller demands.
#include <cstdint>
#include <cstdlib>

#include "vpu/memory_stream.h"
#include "vpu/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vpu::SignatureBlock block;
    vpu::MemoryStream s(data, (uint32_t)size);
    bool found = vpu::FindSignatureBlock(s, block);
    for (int kind : {vpu::SignatureAny, vpu::SignatureSigned, vpu::SignatureDigest}) {
        size_t keep = 0;
        if (!vpu::VerifiedTextLength(data, size, nullptr, kind, keep))
            continue;
        if (keep > size || !found || keep < (size_t)block.signedLength)
            abort();
    }
    return 0;
}
