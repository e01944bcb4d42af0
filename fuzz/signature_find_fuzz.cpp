// Signature block search over arbitrary files, then the check of what was found.
#include <cstdint>
#include <cstdlib>

#include "vpu/memory_stream.h"
#include "vpu/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vpu::MemoryStream s(data, (uint32_t)size);
    vpu::SignatureBlock b;
    if (!vpu::FindSignatureBlock(s, b))
        return 0;
    if (b.signedLength < 0 || (size_t)b.signedLength > size)
        abort();  // the signed part always lies inside the file
    if (b.type == vpu::TextDigest)
        vpu::TextDigestOf(data, (size_t)b.signedLength);
    else
        vpu::DsaVerifyDigest(vpu::Md5Block(data, (size_t)b.signedLength), b.payload, b.payloadLength);
    return 0;
}
