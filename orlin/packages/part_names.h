#pragma once
// Version texts and the file names of packages, differences and part files.
#include <cstdint>
#include <string>

namespace orlin {

// vps: "%04x-%x" of (version >> 8, version & 0xFF); others "1.0.%d"; -1 gives unknown.
std::string FormatVersionText(int type, int32_t version, const std::string& unknown);
// "%s-%x.vpu", lower-cased, at most 76 characters.
std::string PackageFileName(const std::string& name, uint32_t version);
// "%s-%x-%x.vpu", lower-cased, at most 84 characters.
std::string DifferenceFileName(const std::string& name, uint32_t newVersion, uint32_t oldVersion);
// "part-%s-%x.vpu", lower-cased.
std::string PartFileName(const std::string& name, int32_t version);

}  // namespace orlin
