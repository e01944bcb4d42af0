#pragma once
// Small file helpers of the download layer.
#include <cstdint>
#include <string>

namespace orlin {

bool FileSize(const std::string& path, int64_t& size);
// Modification time in seconds since 1970; false when the file cannot be examined.
bool FileUnixTime(const std::string& path, int64_t& seconds);
// Sets the access and modification times; false with the system error in GetLastError.
bool SetFileUnixTime(const std::string& path, int64_t seconds);
// A local or "file://" address as a path: the prefix dropped, "/" turned into "\".
std::string LocalPathOfUrl(const std::string& url);
// Copies source over target so that the target is never left half written: the copy is
// made beside the target first and then moved into place. 0 or the system error.
uint32_t CopyFileIntoPlace(const std::string& source, const std::string& target);
// Creates or replaces path with data; on failure no part of it is left. 0 or the system
// error.
uint32_t WriteWholeFile(const std::string& path, const std::string& data);
// A name in the run's temporary folder, or in the system's when none is set.
std::string TempFilePath(const std::string& folder, const char* name);

}  // namespace orlin
