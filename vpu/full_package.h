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
// The same for a package that has just passed its signature check, whose declared content
// length is the maker's: the content block is allocated once at that length (no growth
// and no copies) and the compressed bytes are read in small pieces, not held whole.
bool LoadCheckedFullPackage(const std::string& path, std::vector<uint8_t>& content);

// Writes magic, lengths and content compressed at level 9; no signature block.
// A failed compression deletes the partly written file.
bool WriteFullPackage(const std::string& path, const uint8_t* content, size_t length);
// Writes a full package whose content arrives in pieces, compressed as it comes into the
// very bytes WriteFullPackage writes (one zlib stream at level 9, the same parameters as
// compress2), so that neither the whole content nor its compressed form is held in memory.
// A writer destroyed before Finish succeeded deletes its file.
class FullPackageWriter {
public:
    FullPackageWriter() = default;
    ~FullPackageWriter();
    FullPackageWriter(const FullPackageWriter&) = delete;
    FullPackageWriter& operator=(const FullPackageWriter&) = delete;

    bool Open(const std::string& path, uint32_t contentLength);
    // False when the content would run past its declared length or a write fails.
    bool Add(const uint8_t* data, uint32_t length);
    // Ends the stream and writes its length into the header; false unless exactly the
    // declared content was added and everything reached the file.
    bool Finish();

private:
    struct State;
    bool Drain(int flush);
    bool DeflateStaged();
    State* state_ = nullptr;
};

// The same bytes in memory, for the maker's tool.
bool BuildFullPackage(const uint8_t* content, size_t length, std::vector<uint8_t>& out);

}  // namespace vpu
