#pragma once
// A small program log, by default the library's "vantry.log" in the setup folder: one
// line per step, with the local time. Kept small: a file past 256 KB is started anew. A log that cannot be
// written is skipped; it never changes a result.
#include <string>
#include <vector>

namespace vantry {

class LibraryLog {
public:
    explicit LibraryLog(const std::string& folder, const char* name = "vantry.log");
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Writes the lines this object has added so far to the log of the same name in
    // folder and goes on there: for a run after which the setup folder is gone (the
    // uninstall), so that its lines outlive it.
    void MoveTo(const std::string& folder);
    const std::string& Path() const { return path_; }

private:
    void Append(const std::string& line) const;

    std::string name_;
    std::string path_;
    std::vector<std::string> lines_;
};

}  // namespace vantry
