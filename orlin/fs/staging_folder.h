#pragma once
// The staging folder of a run: "_av_pdaI.tm~" and six characters under the system's
// temporary folder. A lock file inside, held open for the whole run, tells later runs
// that the folder is still in use; folders without a held lock are stale and removed.
#include <windows.h>

#include <string>

#include "vpu/result_codes.h"

namespace orlin {

class SetupContext;

extern const char* const kStagingPrefix;

// Removes the stale staging folders under root (the system's temporary folder when
// empty); what cannot be removed is queued for removal at the next restart when
// onReboot is set.
void RemoveStaleStagingFolders(SetupContext& ctx, bool onReboot, const std::string& root = std::string());

// Remembers whether this run made its staging folder, and holds its lock.
class StagingFolderGuard {
public:
    StagingFolderGuard() {}
    ~StagingFolderGuard();
    StagingFolderGuard(const StagingFolderGuard&) = delete;
    StagingFolderGuard& operator=(const StagingFolderGuard&) = delete;

    // Removes stale folders and makes a new one under root (system temporary folder
    // when empty); the context's staging folder is set to it. 0 or a system error code.
    vpu::Result Make(SetupContext& ctx, const std::string& root = std::string());
    // The run uses a folder given to it; at the end stale folders are removed.
    void UseGiven(SetupContext& ctx) { ctx_ = &ctx; }
    // Lets go of the lock; a folder given to the run leads to the clean-up at the end.
    void Finish();

    bool Made() const { return made_; }
    const std::string& Path() const { return path_; }

private:
    SetupContext* ctx_ = nullptr;
    std::string path_;
    bool made_ = false;
    HANDLE lock_ = INVALID_HANDLE_VALUE;
};

}  // namespace orlin
