#pragma once
// Versions from the fixed version resource of a program file, and their order.
#include <cstdint>
#include <string>

namespace orlin {

// The file version (fileVersion set) or the product version of path as its most and
// least significant halves. 0, or the system error for a missing file or unreadable
// version information; ERROR_RESOURCE_TYPE_NOT_FOUND when the fixed block is absent.
uint32_t GetFileVersion(const std::string& path, bool fileVersion, uint32_t& most, uint32_t& least);

// 1 when a is newer, -1 when b is newer, 0 when equal; compared as the four 16-bit
// numbers high(most), low(most), high(least), low(least).
int CompareFileVersions(uint32_t aMost, uint32_t aLeast, uint32_t bMost, uint32_t bLeast);

}  // namespace orlin
