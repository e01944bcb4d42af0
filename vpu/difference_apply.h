#pragma once
// Rebuilding a new full package from the old one and a difference package.
#include <cstdint>
#include <functional>
#include <string>

#include "vpu/difference_script.h"
#include "vpu/setup_log.h"
#include "vpu/signature.h"

namespace vpu {

struct RebuildHooks {
    DiffProgress script;                  // the script's progress events
    std::function<void(bool on)> saving;  // entering (true) and leaving (false) the saving state
    const DsaPublicKey* key = nullptr;    // null: the built-in key
};

// Old package checked, script applied, new package written with the carried
// signature and checked. A rebuilt file that fails the final check stays on disk. The new
// content is compressed as the script produces it, so the rebuild holds the old content
// and the script, not the new content or its compressed form.
bool RebuildFromDifference(const std::string& oldPath, const std::string& diffPath, const std::string& newPath,
                           const RebuildHooks& hooks = RebuildHooks());

// RebuildFromDifference plus logging and clean-up: on success the old package is
// deleted; the difference file is deleted either way. 0 or kBrokenPackage (0x20000011).
uint32_t ApplyDifferenceFiles(SetupLog& log, const std::string& oldPath, const std::string& diffPath,
                              const std::string& newPath, const RebuildHooks& hooks = RebuildHooks());

}  // namespace vpu
