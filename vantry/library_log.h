#pragma once
// A small program log, by default the library's "vantry.log" in the setup folder: one
// line per step, with the local time. Kept small: a file past 256 KB is started anew. A log that cannot be
// written is skipped; it never changes a result.
#include <string>

#include "vpu/product_files.h"

namespace vantry {

class LibraryLog {
public:
    explicit LibraryLog(const std::string& folder, const char* name = vpu::kLibraryLogFile);
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    std::string path_;
};

}  // namespace vantry
