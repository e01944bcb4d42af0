// Roots of trust and modern signature blocks from arbitrary bytes: a root read as the next
// one after root 1, the same bytes as a signed release file, and the block search itself.
#include <cstdint>
#include <cstdlib>

#include "vpu/modern_signature.h"
#include "vpu/root_of_trust.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vpu::ModernBlock block;
    if (vpu::FindModernBlock(data, size, block) && (block.signedLength > size || block.end != size))
        abort();  // the block and its signed part always lie inside the file
    static const vpu::TrustRoot root1 = vpu::BuiltInRoot();
    vpu::TrustRoot next;
    if (vpu::CheckNextRoot(root1, data, size, next) == vpu::RootTaken && next.version != 2)
        abort();
    vpu::ReleaseSigned(root1, data, size, vpu::RoleAny);
    uint8_t payload[vpu::kSignaturePayloadLength];
    vpu::FilePayload(data, size, payload);
    if (vpu::SignedFileEnd(data, size) > size)
        abort();
    return 0;
}
