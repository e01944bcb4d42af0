#pragma once
// Replacing a file by renaming: the one way every program of the product puts a new file
// over an old one, now or at the next start of Windows. Written without the C++ library.
#include <windows.h>

#include <cstdint>

namespace win32 {

// How ReplaceByRename may move the file.
enum ReplaceHow : unsigned {
    kReplaceRename = 0,          // a rename: source and target on one volume
    kReplaceAcrossVolumes = 1,   // the system may copy the file to the target's volume
    kReplaceWriteThrough = 2,    // returns only once the move is on the disk
};

// Moves source over target in one rename (MoveFileEx with replace). Windows 95, 98 and ME
// have no MoveFileEx: there the old target goes aside under a free name beside it, the new
// file moves in, and only then is the old one deleted; the old target comes back when the
// new file cannot be moved in. On failure the target is unchanged. 0 or the system error.
uint32_t ReplaceByRename(const char* source, const char* target, unsigned how = kReplaceRename);

// The 95 family's replacement (MoveFile only moves to a free name), on its own so that it
// is checked on every system: the old target aside, the new file in, the old one deleted.
uint32_t ReplaceByMovingAside(const char* source, const char* target);

// Records for the next start of Windows NT that existing moves over newPath (null: that
// existing is deleted). 0 or the system error.
uint32_t ReplaceAtRestart(const char* existing, const char* newPath);

}  // namespace win32
