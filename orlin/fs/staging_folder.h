#pragma once
// The staging folder of a run: "_av_pdaI.tm~" and six characters under the system's
// temporary folder. A lock file inside, held open for the whole run, tells later runs
// that the folder is still in use; folders without a held lock are stale and removed.
#include <string>

#include "orlin/fs/file_ops.h"
#include "vpu/result_codes.h"
#include "win32/file.h"

namespace orlin {

class SetupContext;

extern const char* const kStagingPrefix;

// Creates the folder (its parent must exist) so that only the user who makes it, the
// administrators and the system may use it; a plain folder where the system has no
// security. True when it was made.
bool MakePrivateFolder(const std::string& path);

// TEMP, else TMP, else "C:\TEMP", with environment references expanded; "C:\TEMP"
// (created) when that folder does not exist. A given name is joined to it.
std::string GetSystemTempFolder(const char* name = nullptr);

// Removes the stale staging folders under root (the system's temporary folder when
// empty) through ops; files in use are scheduled for deletion at the next start when
// onReboot is set.
void RemoveStaleStagingFolders(FileOps& ops, bool onReboot, const std::string& root = std::string());

// Remembers whether this run made its staging folder, and holds its lock.
class StagingFolderGuard {
public:
    // nt: the system takes scheduled deletes through the delayed-move facility.
    StagingFolderGuard(FileOps& ops, bool nt) : ops_(ops), nt_(nt) {}
    ~StagingFolderGuard();
    StagingFolderGuard(const StagingFolderGuard&) = delete;
    StagingFolderGuard& operator=(const StagingFolderGuard&) = delete;

    // Removes stale folders and makes a new one under root (system temporary folder
    // when empty); the context's staging folder is set to it. 0 or a system error code.
    vpu::Result Make(SetupContext& ctx, const std::string& root = std::string());
    // The run uses a folder given to it; at the end stale folders are removed.
    void UseGiven() { given_ = true; }
    // Lets go of the lock. After a run on a given folder, removes the stale folders and
    // hands what it scheduled to the system (the run's own hand-over came before).
    void Finish();

    bool Made() const { return made_; }
    const std::string& Path() const { return path_; }

private:
    FileOps& ops_;
    bool nt_;
    std::string path_;
    bool made_ = false;
    bool given_ = false;
    win32::File lock_;
};

}  // namespace orlin
