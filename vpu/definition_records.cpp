#include "vpu/definition_records.h"

#include <cctype>
#include <cstring>

#include "vpu/chunk_sequence.h"
#include "vpu/little_endian.h"

namespace vpu {

Result ReadPartRecord(const uint8_t* data, uint32_t length, PartRecord& out, std::string* typeRead)
{
    PartRecord r;
    bool haveName = false, haveType = false, badNumber = false;
    auto u32 = [&](const uint8_t* d, uint32_t n, uint32_t& value) {
        if (n == 4)
            value = GetU32LE(d);
        else
            badNumber = true;
    };
    bool ok = WalkChunks(data, length, [&](uint32_t tag, const uint8_t* d, uint32_t n, MemoryStream&) {
        if (tag == ChunkTag("NAME")) {
            r.name = ChunkText(d, n);
            haveName = true;
        } else if (tag == ChunkTag("TYPE")) {
            r.type = ChunkText(d, n);
            haveType = true;
        } else if (tag == ChunkTag("VERS")) {
            u32(d, n, r.version);
        } else if (tag == ChunkTag("FLEN")) {
            u32(d, n, r.fileLength);
        } else if (tag == ChunkTag("FTIM")) {
            u32(d, n, r.fileTime);
        } else if (tag == ChunkTag("FSIG")) {
            if (n != sizeof r.signature)
                return false;
            memcpy(r.signature, d, n);
        }
        return true;
    });
    if (typeRead)
        *typeRead = ok && haveType ? r.type : std::string();
    if (!ok || !haveName || !haveType || badNumber)
        return kBrokenPackage;
    out = r;
    return 0;
}

bool ReadPartRecords(const uint8_t* data, uint32_t length, std::vector<PartRecord>& out)
{
    std::vector<PartRecord> parts;
    bool ok = WalkChunks(data, length, [&](uint32_t tag, const uint8_t* d, uint32_t n, MemoryStream&) {
        if (tag != ChunkTag("PART"))
            return true;
        PartRecord r;
        std::string type;
        if (ReadPartRecord(d, n, r, &type) != 0)
            return !type.empty();
        parts.push_back(r);
        return true;
    });
    if (!ok)
        return false;
    out.swap(parts);
    return true;
}

static bool SameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i]))
            return false;
    return true;
}

const PartRecord* FirstOlderPart(const std::vector<PartRecord>& offered, const std::vector<PartRecord>& known,
                                 const PartRecord** than)
{
    for (const PartRecord& o : offered) {
        for (const PartRecord& k : known) {
            if (!SameText(o.type, k.type) || o.name != k.name)
                continue;
            if (o.version < k.version || (o.version == k.version && o.fileTime < k.fileTime)) {
                if (than)
                    *than = &k;
                return &o;
            }
        }
    }
    return nullptr;
}

bool ForbidsBuild(const uint8_t* data, uint32_t length, uint32_t build)
{
    for (uint32_t i = 0; i + 4 <= length; i += 4)
        if (GetU32LE(data + i) == build)
            return true;
    return false;
}

bool ReadPackageRecord(const uint8_t* data, uint32_t length, PackageRecord& out)
{
    PackageRecord r;
    bool haveName = false;
    bool ok = WalkChunks(data, length, [&](uint32_t tag, const uint8_t* d, uint32_t n, MemoryStream&) {
        if (tag == ChunkTag("NAME")) {
            r.name = ChunkText(d, n);
            haveName = true;
        } else if (tag == ChunkTag("SIGF")) {
            if (n != sizeof r.signature)
                return false;
            memcpy(r.signature, d, n);
        } else if (tag == ChunkTag("VERS")) {
            if (n % 8 != 0)
                return false;
            r.versions.clear();
            for (uint32_t i = 0; i < n; i += 8) {
                PackageVersion v;
                v.version = GetU32LE(d + i);
                v.size = GetU32LE(d + i + 4);
                r.versions.push_back(v);
            }
        }
        return true;
    });
    if (!ok || !haveName || r.versions.empty())
        return false;
    out = std::move(r);
    return true;
}

}  // namespace vpu
