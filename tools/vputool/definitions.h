#pragma once
// Product definitions and part files: the chunk contents the installer plans its updates
// from, built from records or read from a description.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/vputool/description.h"

namespace vputool {

struct RawChunk {
    uint32_t tag;
    std::vector<uint8_t> data;
};

// One "PART" chunk: the newest version of a part and the part file that goes with it.
struct PartRecord {
    std::string type, name;
    uint32_t version = 0;
    uint32_t fileLength = 0, fileTime = 0;
    uint8_t fileSignature[40] = {};
    std::vector<RawChunk> extra;
};

struct ProductRecord {
    std::vector<uint32_t> forbidden;  // one "FORB" chunk when not empty
    std::vector<PartRecord> parts;
    std::vector<RawChunk> extra;
};

struct PackageVersion {
    uint32_t version, size;
};

// One "PKG2" chunk of a part file: versions newest first; the first size is the full
// package's, each further one the size of the difference from that version to the one before.
struct PackageRecord {
    std::string name;
    uint8_t signature[40] = {};
    std::vector<PackageVersion> versions;
    std::vector<RawChunk> extra;
};

std::vector<uint8_t> BuildProductContent(const ProductRecord& product);
std::vector<uint8_t> BuildPartContent(const std::vector<PackageRecord>& packages);

// The reverse, as the installer reads them; false for a malformed content (wrong lengths,
// a record without NAME, TYPE or versions). Unknown chunks are kept in extra.
bool ParseProductContent(const std::vector<uint8_t>& content, ProductRecord& product);
bool ParsePartContent(const std::vector<uint8_t>& content, std::vector<PackageRecord>& packages);

bool ReadProductDescription(const Description& desc, ProductRecord& product);
bool ReadPartDescription(const Description& desc, std::vector<PackageRecord>& packages);

// Size, modification time and signature payload of a signed file (Signed kinds only).
bool SignedFileFacts(const std::string& path, uint32_t& size, uint32_t& time, uint8_t payload[40]);

}  // namespace vputool
