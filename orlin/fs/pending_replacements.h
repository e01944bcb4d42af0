#pragma once
// Files to be moved or deleted at the next start of Windows, collected during the run
// and handed to the system once at its end: the delayed-move facility on the NT
// family, the [rename] group of WININIT.INI on the others.
#include <cstdint>
#include <string>
#include <vector>

#include "vpu/setup_log.h"

namespace orlin {

class PendingReplacements {
public:
    struct Rename {
        std::string newPath, existing;
    };

    // With a new path: at the next start existing is moved there, replacing what is
    // there; without one: existing is deleted. Paths are kept in their short form.
    // The caller sets the reboot-needed flag.
    void Schedule(const std::string& existing, const std::string& newPath = std::string());
    // The path is the target of a rename or a delete scheduled in this run.
    bool IsPending(const std::string& path) const;
    // The system already holds an operation on the path (from this or an earlier run
    // that was not yet followed by a restart).
    static bool IsPendingInSystem(const std::string& path, bool nt);
    // The source of the rename into target that the system holds for the next start
    // (the last one when there are several), upper-cased; empty when there is none.
    static std::string PendingSourceInSystem(const std::string& target, bool nt);
    // Hands both lists to the system; deletes of a rename's target and of the paths in
    // keep are dropped first, and folders are deleted after every file (on the NT family
    // only: WININIT.INI deletes no folder). 0 or the error of the last failure.
    uint32_t Commit(vpu::SetupLog& log, bool nt, const std::vector<std::string>& keep);
    // The first step of Commit: drops the deletes of a rename's target and of keep.
    void DropRedundantDeletes(const std::vector<std::string>& keep);
    // The second: a folder can only go once the files in it have, so the deletes of
    // folders come after every file's, each group in the order scheduled.
    void FoldersLast();

    const std::vector<Rename>& Renames() const { return renames_; }
    const std::vector<std::string>& Deletes() const { return deletes_; }

private:
    uint32_t CommitNt(vpu::SetupLog& log);
    uint32_t CommitWininit(vpu::SetupLog& log);

    std::vector<Rename> renames_;
    std::vector<std::string> deletes_;
};

// The short (8.3) form of a path, or the path itself when the system gives none.
std::string ShortPath(const std::string& path);
// The short form of the folder followed by the long file name (the file may not exist).
std::string ShortFolderLongName(const std::string& path);

// Inserts line directly after the line of header (found in any case) in text, which is
// lower-cased as a whole; a missing header is appended first.
std::string InsertIniLineText(const std::string& text, const std::string& header, const std::string& line);
// The same on a file, created when missing. 0 or the system error.
uint32_t InsertIniLine(const std::string& file, const std::string& header, const std::string& line);

}  // namespace orlin
