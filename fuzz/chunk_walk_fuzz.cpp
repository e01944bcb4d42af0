// Chunk walk over arbitrary content, descending into every chunk as a nested sequence.
#include <cstdint>
#include <cstdlib>

#include "vpu/chunk_sequence.h"

static bool Walk(const uint8_t* data, uint32_t size, int depth)
{
    return vpu::WalkChunks(data, size, [depth](uint32_t tag, const uint8_t* d, uint32_t n, vpu::MemoryStream& s) {
        // Handlers may read through the stream; the walk must not depend on it.
        uint32_t v;
        if (tag & 1)
            s.ReadU32(v);
        if (n >= 4)
            vpu::ChunkU32(d, n, v);
        volatile size_t len = vpu::ChunkText(d, n).size();
        (void)len;
        if (depth < 4)
            Walk(d, n, depth + 1);
        return true;
    });
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Walk(data, (uint32_t)size, 0);
    return 0;
}
