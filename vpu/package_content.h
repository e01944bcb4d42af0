#pragma once
// The decompressed content of a full package, held whole, and files cut out of it.
#include <cstdint>
#include <string>
#include <vector>

namespace vpu {

class PackageContent {
public:
    bool Load(const std::string& path);  // LoadFullPackage
    // Writes [offset, offset + size) to target; fails when that runs past the content.
    bool WriteSlice(const std::string& target, uint32_t offset, uint32_t size) const;
    void Free();

    uint32_t Length() const { return (uint32_t)data_.size(); }
    const uint8_t* Data() const { return data_.data(); }

private:
    std::vector<uint8_t> data_;
};

}  // namespace vpu
