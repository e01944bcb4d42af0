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
// 4 bytes, the signature is not 40 bytes, or the name or the type is missing. typeRead,
// when given, gets the TYPE whenever the chunks walk, so that a reader can tell a record
// of a type it does not carry, whose numbers then do not matter.
Result ReadPartRecord(const uint8_t* data, uint32_t length, PartRecord& out, std::string* typeRead = nullptr);

// Every "PART" record of a product definition's content, in file order: false when the
// content does not walk or a record does not read; a record with a type whose only fault
// is a number or its name is left out (the reader of its type refuses it).
bool ReadPartRecords(const uint8_t* data, uint32_t length, std::vector<PartRecord>& out);

// A part of an offered definition is older than the same part (type and name) known here
// when its version is lower, or when the version is the same and the part file's time
// ("FTIM") is earlier. Both are covered by the definition's signature, so no unsigned
// answer can make a release look older or newer. The first such part of offered, with
// the part it is older than in *than, or null when none is.
const PartRecord* FirstOlderPart(const std::vector<PartRecord>& offered, const std::vector<PartRecord>& known,
                                 const PartRecord** than);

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
