#pragma once
// The records of the product definition ("PART") and of the part files ("PKG2", "PACK"):
// chunk sequences read into plain values, with no judgement of what they name.
#include <cstdint>
#include <string>
#include <vector>

#include "vpu/result_codes.h"

namespace vpu {

struct PartRecord {
    std::string name;                // "NAME"
    std::string type;                // "TYPE"
    uint32_t version = 0xFFFFFFFF;   // "VERS"
    uint32_t fileLength = 0;         // "FLEN"
    uint32_t fileTime = 0;           // "FTIM"
    uint8_t signature[40] = {};      // "FSIG"
};

// One "PART" record: 0, or kBrokenPackage when its chunks do not walk, a number is not
// 4 bytes, the signature is not 40 bytes, or the name or the type is missing.
Result ReadPartRecord(const uint8_t* data, uint32_t length, PartRecord& out);

// True when a "FORB" chunk lists the build among its 32-bit values.
bool ForbidsBuild(const uint8_t* data, uint32_t length, uint32_t build);

struct PackageVersion {
    uint32_t version = 0;
    uint32_t size = 0;
};

struct PackageRecord {
    std::string name;                        // "NAME"
    uint8_t signature[40] = {};              // "SIGF"
    std::vector<PackageVersion> versions;    // "VERS": version and size pairs
};

// One package record: false when its chunks do not walk, the signature is not 40 bytes,
// the version list is not a whole number of pairs, or the name or every version is missing.
bool ReadPackageRecord(const uint8_t* data, uint32_t length, PackageRecord& out);

}  // namespace vpu
