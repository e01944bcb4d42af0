#pragma once
// Whole-file reads and writes for the tool. Writes go to a fresh temporary file beside the
// target, made exclusively and never through a link, and are renamed into place: a failure
// never leaves a half-written target, and a link planted at either name is replaced, not
// written through.
#include <cstdint>
#include <string>
#include <vector>

namespace vputool {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data);
// Reads a file of a published tree: it must be a regular file, not a link; its modification
// time lands in *time when asked. exists tells a missing file (false, no message) from a bad one.
bool ReadTreeFile(const std::string& path, std::vector<uint8_t>& data, int64_t* time, bool& exists);

// A file written under a fresh temporary name beside its target and renamed over the target
// by Commit. Dropped without Commit, the temporary file goes and the target stays as it was.
class StagedFile {
public:
    StagedFile() {}
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // time < 0 keeps the time of writing.
    bool Write(const std::string& path, const uint8_t* data, size_t size, int64_t time = -1, int mode = 0644);
    bool Commit();

private:
    std::string path_, tmp_;
};

// time < 0 keeps the time of writing.
bool WriteFileAtomic(const std::string& path, const uint8_t* data, size_t size, int64_t time = -1);
inline bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& data, int64_t time = -1)
{
    return WriteFileAtomic(path, data.data(), data.size(), time);
}
inline bool WriteFileAtomic(const std::string& path, const std::string& text, int64_t time = -1)
{
    return WriteFileAtomic(path, (const uint8_t*)text.data(), text.size(), time);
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
