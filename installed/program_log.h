#pragma once
// A small program log, by default the library's "vantry.log" in the setup folder: one
// line per step, with the local time. Kept small: a file past 256 KB is started anew. A log that cannot be
// written is skipped; it never changes a result.
#include <string>
#include <vector>

#include "vpu/product_files.h"

namespace installed {

class ProgramLog {
public:
    explicit ProgramLog(const std::string& folder, const char* name = vpu::kLibraryLogFile);

    // A log of a privileged program: its file is never written through a link or into a
    // file with a second name (a hard link a user made to another file); such a file is
    // left untouched and the lines are lost.
    void RefuseLinks() { refuseLinks_ = true; }
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // For a run that may remove the product (the uninstall): when marker exists now, from
    // the first line added after it is gone on, the log is the one of the same name in folder, and every
    // line this object has added is written there too, so that they outlive the setup
    // folder and nothing is written into it again.
    void MoveWhenGone(const std::string& marker, const std::string& folder);

private:
    void Append(const std::string& line) const;

    std::string name_;
    std::string path_;
    std::vector<std::string> lines_;
    std::string marker_, fallback_;
    bool refuseLinks_ = false;
};

}  // namespace installed
