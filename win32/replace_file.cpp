#include "win32/replace_file.h"

#include "win32/last_error.h"

namespace win32 {

namespace {

bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// target + ".old" (+ a number): the first name beside target that is free; false when
// none of them is or the name would not fit.
bool FreeNameAside(const char* target, char* out, size_t size)
{
    const int length = lstrlenA(target);
    for (int i = 0; i < 100; i++) {
        char suffix[16] = ".old";
        if (i) wsprintfA(suffix, ".old%d", i);
        if ((size_t)(length + lstrlenA(suffix)) + 1 > size) return false;
        lstrcpyA(out, target);
        lstrcatA(out, suffix);
        if (!Exists(out)) return true;
    }
    return false;
}

}  // namespace

uint32_t ReplaceByMovingAside(const char* source, const char* target)
{
    if (!Exists(target)) return MoveFileA(source, target) ? 0 : LastError();
    if (!Exists(source)) return ERROR_FILE_NOT_FOUND;
    char aside[MAX_PATH + 16];
    if (!FreeNameAside(target, aside, sizeof aside)) return ERROR_FILE_EXISTS;
    if (!MoveFileA(target, aside)) return LastError();
    if (!MoveFileA(source, target)) {
        const uint32_t e = LastError();
        MoveFileA(aside, target);
        return e;
    }
    DeleteFileA(aside);
    return 0;
}

uint32_t ReplaceByRename(const char* source, const char* target, unsigned how)
{
    DWORD flags = MOVEFILE_REPLACE_EXISTING;
    if (how & kReplaceAcrossVolumes) flags |= MOVEFILE_COPY_ALLOWED;
    if (how & kReplaceWriteThrough) flags |= MOVEFILE_WRITE_THROUGH;
    if (MoveFileExA(source, target, flags)) return 0;
    const uint32_t e = LastError();
    if (e == ERROR_CALL_NOT_IMPLEMENTED) return ReplaceByMovingAside(source, target);
    return e;
}

uint32_t ReplaceAtRestart(const char* existing, const char* newPath)
{
    return MoveFileExA(existing, newPath, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) ? 0 : LastError();
}

}  // namespace win32
