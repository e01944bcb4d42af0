#pragma once
// Difference packages: the header of the new full package plus a compressed script.
#include <cstdint>
#include <string>
#include <vector>

#include "vpu/byte_stream.h"

namespace vpu {

extern const char kDifferencePackageMagic[16];  // "QDXsetupDPkgFile", no terminator

struct DifferenceHeader {
    uint32_t unused = 0;            // offset 16, ignored by readers
    uint32_t newContentLength = 0;  // decompressed content of the new full package
    uint8_t newSignature[40] = {};  // payload the rebuilt full package is to carry
};

bool ReadDifferencePackage(ByteStream& stream, DifferenceHeader& header, std::vector<uint8_t>& script);
bool LoadDifferencePackage(const std::string& path, DifferenceHeader& header, std::vector<uint8_t>& script);

// Writes the header and the script compressed at level 9; no signature block.
bool BuildDifferencePackage(const DifferenceHeader& header, const uint8_t* script, size_t length,
                            std::vector<uint8_t>& out);
// The same with the script already compressed as one zlib stream (packed) by the caller.
void AssembleDifferencePackage(const DifferenceHeader& header, uint32_t scriptLength, const uint8_t* packed,
                               size_t packedLength, std::vector<uint8_t>& out);
bool WriteDifferencePackage(const std::string& path, const DifferenceHeader& header, const uint8_t* script,
                            size_t length);

}  // namespace vpu
