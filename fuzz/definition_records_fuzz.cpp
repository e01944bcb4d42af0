// The product definition and part-file contents: the walk the installer runs over the
// decompressed content, with the "FORB", "PART" and package records read as it reads
// them, and the records read again at every nesting level.
#include <cstdint>
#include <cstdlib>

#include "vpu/chunk_sequence.h"
#include "vpu/definition_records.h"

static void Records(const uint8_t* data, uint32_t size, int depth)
{
    vpu::WalkChunks(data, size, [depth](uint32_t tag, const uint8_t* d, uint32_t n, vpu::MemoryStream&) {
        if (tag == vpu::ChunkTag("FORB")) {
            vpu::ForbidsBuild(d, n, 3);
        } else if (tag == vpu::ChunkTag("PART")) {
            vpu::PartRecord part;
            if (vpu::ReadPartRecord(d, n, part) == 0 && (part.name.size() > n || part.type.size() > n))
                abort();
        } else if (tag == vpu::ChunkTag("PKG2") || tag == vpu::ChunkTag("PACK")) {
            vpu::PackageRecord package;
            if (vpu::ReadPackageRecord(d, n, package) && (package.versions.empty() || package.versions.size() > n / 8))
                abort();
        }
        if (depth < 2)
            Records(d, n, depth + 1);
        return true;
    });
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Records(data, (uint32_t)size, 0);
    return 0;
}
