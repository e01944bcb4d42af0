#pragma once
// MD5 digests of blocks and of file ranges.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vpu {

typedef std::array<uint8_t, 16> Md5Digest;

Md5Digest Md5Block(const void* data, size_t length);

// MD5 of [start, end) of a file. end <= 0 counts back from the file size (0 = to
// the end). All zeros when the file cannot be read or the range is not inside it.
Md5Digest Md5FileRange(const std::string& path, int64_t start, int64_t end);

// Incremental form.
class Md5 {
public:
    Md5();
    void Update(const void* data, size_t length);
    // The digest of everything given so far; starts over afterwards.
    Md5Digest Final();

private:
    void Reset();
    uint32_t state_[4];
    uint64_t length_;
    uint8_t buffer_[64];
};

// Hex text of a digest (lower case).
std::string Md5Hex(const Md5Digest& digest);

}  // namespace vpu
