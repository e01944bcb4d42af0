#pragma once
// Removing what a product put on the disk and nothing else: the files it owns by name
// or name pattern in each of its folders, then those folders once they are empty.
#include <cstdint>
#include <string>
#include <vector>

#include "orlin/fs/file_ops.h"

namespace orlin {

// "*" and "?" against a whole file name, without regard to case. Only the long name
// counts (a search pattern of the system would match short 8.3 names too).
bool WildcardMatch(const char* pattern, const char* name);

// One folder of the product and the names of the files it owns there.
struct OwnedFolder {
    std::string path;
    std::vector<std::string> patterns;
    // The folder was there before the product: its files go, the folder stays.
    bool keepFolder = false;
};

// Deletes in each folder the files whose names match its patterns (a file in use at
// the next start; a shared library stays; a link is removed as itself), logs every
// other entry left below root as "Kept file not installed by setup: %s" (a folder the
// product did not make as "Kept folder not made by setup: %s"), then removes each of
// the folders that is left empty, in the order given (deepest first). 0 or the last
// error of a removal that could not be scheduled.
uint32_t RemoveOwnedFiles(FileOps& ops, const std::string& root, const std::vector<OwnedFolder>& folders);

}  // namespace orlin
