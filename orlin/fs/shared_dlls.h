#pragma once
// Shared-library counts: HKLM "Software\Microsoft\Windows\CurrentVersion\SharedDLLs",
// one value per library path with the number of products that use it.
#include <cstdint>
#include <string>

namespace orlin {

uint32_t GetSharedCount(const std::string& path);
// Writes count + 1. 0 or the registry error.
uint32_t IncrementSharedCount(const std::string& path);
// Count 1 removes the value, 0 leaves it alone. 0 or the registry error.
uint32_t DecrementSharedCount(const std::string& path);

}  // namespace orlin
