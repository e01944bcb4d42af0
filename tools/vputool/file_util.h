#pragma once
// Whole-file reads and writes for the tool. Writes go to a temporary file beside the target
// and are renamed into place, so a failure never leaves a half-written target.
#include <cstdint>
#include <string>
#include <vector>

namespace vputool {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data);
bool WriteFileAtomic(const std::string& path, const uint8_t* data, size_t size);
inline bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& data)
{
    return WriteFileAtomic(path, data.data(), data.size());
}
inline bool WriteFileAtomic(const std::string& path, const std::string& text)
{
    return WriteFileAtomic(path, (const uint8_t*)text.data(), text.size());
}
// Sets access and modification time (seconds since 1970).
bool SetFileTime(const std::string& path, int64_t seconds);
bool FileTime(const std::string& path, int64_t& seconds);
bool MakeFolders(const std::string& path);
// folder + "/" + name, or name alone when it is absolute or folder is empty.
std::string JoinPath(const std::string& folder, const std::string& name);
std::string FolderOf(const std::string& path);

// Prints "vputool: " + message to stderr and returns false, for one-line error paths.
bool Fail(const std::string& message);
std::string ErrnoText();

}  // namespace vputool
