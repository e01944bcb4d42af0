#pragma once
// One part of the product: what is installed and what the product definition offers.
#include <cstdint>
#include <string>

namespace orlin {

struct Part {
    Part(int type_, int32_t firstPackage_, int32_t packageCount_)
        : type(type_), packageCount(packageCount_), firstPackage(firstPackage_) {}

    std::string installedName;
    int32_t installedVersion = -1;
    std::string latestName;
    int32_t latestVersion = -1;
    int type;
    int32_t packageCount;
    int32_t firstPackage;
    uint32_t latestLength = 0;       // "FLEN"
    uint8_t latestSignature[40] = {};  // "FSIG"
    uint32_t latestTime = 0;         // "FTIM"
};

}  // namespace orlin
