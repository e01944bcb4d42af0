#pragma once
// Full packages: magic, content length, compressed length, one zlib stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vpu/byte_stream.h"

namespace vpu {

extern const char kFullPackageMagic[16];  // "QDXsetupFPkgFile", no terminator

// Reads and decompresses a full package; content receives the decompressed bytes.
bool ReadFullPackage(ByteStream& stream, std::vector<uint8_t>& content);
bool LoadFullPackage(const std::string& path, std::vector<uint8_t>& content);

// Writes magic, lengths and content compressed at level 9; no signature block.
// A failed compression deletes the partly written file.
bool WriteFullPackage(const std::string& path, const uint8_t* content, size_t length);
// The same bytes in memory, for the maker's tool.
bool BuildFullPackage(const uint8_t* content, size_t length, std::vector<uint8_t>& out);

}  // namespace vpu
