#pragma once
// File primitives of the installer: folders, existence, replacing and deleting files at
// once or at the next start of Windows, and removing folder trees.
#include <cstdint>
#include <functional>
#include <string>

#include "orlin/fs/pending_replacements.h"
#include "vpu/setup_log.h"

namespace orlin {

// The root of a path with a trailing "\": "C:\" or "\\server\share\".
std::string PathRoot(const std::string& path);
// 0 when the folder exists afterwards, 87 for a path without "\", 3 when it still does
// not exist.
uint32_t CreateFolderTree(const std::string& path);
// The system can read the file's attributes, or reading them is refused.
bool FileExists(const std::string& path);
// A unique name beside path made from its file name; empty for a path without "\".
std::string MakeTempNameBeside(const std::string& path);
// path + ".tmp", any file of that name removed first: a run that was stopped half way
// leaves at most this one file beside its target, and the next run replaces it.
std::string FixedTempBeside(const std::string& path);
// Moves source over target in one rename (MoveFileEx with replace; on systems without
// it, the old target is put aside until the new one is in). On failure the target is
// unchanged. how: win32::ReplaceHow. 0 or the system error.
uint32_t ReplaceByRename(const std::string& source, const std::string& target, unsigned how = 0);
// Copies, replacing the destination; tried by the retry rule (vpu/retry.h). 0 or the last error.
uint32_t CopyFileWithRetry(const std::string& from, const std::string& to);
// The same with the pause between tries made by sleep (milliseconds).
uint32_t CopyFileWithRetry(const std::string& from, const std::string& to,
                           const std::function<void(uint32_t)>& sleep);
// True when the file does not exist or, with its attributes cleared, opens for writing
// without sharing; otherwise logs "File %s not writable. Error 0x%08x" and gives false.
bool IsFileWritable(vpu::SetupLog& log, const std::string& path);
// Nothing but "." and ".." matches the search pattern.
bool IsFolderEmpty(const std::string& pattern);
// Free bytes available to the caller on the drive of PathRoot(path); 0x80000000 (logged)
// when the system cannot tell, so that a failed query never blocks the installation.
uint64_t GetFreeDiskSpace(vpu::SetupLog& log, const std::string& path);

// The operations that may schedule work for the next start: they log to the run's log,
// add to its pending replacements and set the context's reboot-needed flag.
class FileOps {
public:
    FileOps(vpu::SetupLog& log, PendingReplacements& pending, bool& needReboot)
        : log_(log), pending_(pending), needReboot_(needReboot)
    {
    }

    // Moves existing to newPath (deletes it when newPath is empty); when that cannot be
    // done now and onReboot is set, schedules it for the next start. 0 or an error.
    uint32_t filRenameOnReboot(const std::string& existing, const std::string& newPath, bool onReboot,
                               bool noDirect, bool clearAttributes);
    // Deletes the file (as filRenameOnReboot does) unless a product still counts it as
    // shared; 0 for a shared or missing file, else filRenameOnReboot's result.
    uint32_t DeleteUnlessShared(const std::string& path, bool clearAttributes, bool onReboot, bool noDirect);
    // The same for the callers that go on whatever happened. Always 0.
    uint32_t DeleteFileUnlessShared(const std::string& path, bool clearAttributes, bool onReboot, bool noDirect);
    // For each folder matching folderPattern: deletes its entries matching filePattern
    // (entering subfolders when recurse is set), then the folder. A symbolic link or
    // junction is removed itself and never entered. 0 or the last error.
    uint32_t RemoveTree(const std::string& folderPattern, const std::string& filePattern, bool recurse,
                        bool onReboot);

    vpu::SetupLog& Log() { return log_; }
    PendingReplacements& Pending() { return pending_; }

private:
    void ScheduleDelete(const std::string& path);

    vpu::SetupLog& log_;
    PendingReplacements& pending_;
    bool& needReboot_;
};

}  // namespace orlin
