#include "installed/new_installer.h"

#include <string>

#include "vpu/md5.h"
#include "vpu/product_files.h"
#include "vpu/retry.h"
#include "win32/last_error.h"
#include "win32/replace_file.h"

namespace installed {

NewInstallerFault PutNewInstallerInPlace(const char* waiting, const char* program, const char* current,
                                         WaitingFile what, uint32_t& error, void (*sleep)(uint32_t ms))
{
    error = 0;
    if (GetFileAttributesA(waiting) == INVALID_FILE_ATTRIBUTES) {
        error = win32::LastError();
        return NewInstallerFault::Missing;
    }
    DWORD type = 0;
    if (!GetBinaryTypeA(waiting, &type) || type != SCS_32BIT_BINARY) {
        error = ERROR_BAD_EXE_FORMAT;
        return NewInstallerFault::NotAProgram;
    }
    if (current && GetFileAttributesA(current) != INVALID_FILE_ATTRIBUTES &&
        vpu::Md5FileRange(current, 0, 0) == vpu::Md5FileRange(waiting, 0, 0))
        return NewInstallerFault::SameProgram;
    std::string source = waiting;
    if (what == WaitingFile::Stays) {
        source = std::string(program) + vpu::kTempSuffix;
        SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(source.c_str());
        if (!CopyFileA(waiting, source.c_str(), FALSE)) {
            error = win32::LastError();
            DeleteFileA(source.c_str());
            return NewInstallerFault::NotInPlace;
        }
    }
    for (int attempt = 0; attempt < vpu::kFileTries; attempt++) {
        if (attempt) {
            if (sleep) sleep(vpu::kFileRetryPauseMs);
            else Sleep(vpu::kFileRetryPauseMs);
        }
        error = win32::ReplaceByRename(source.c_str(), program);
        if (error == 0) return NewInstallerFault::None;
    }
    if (what == WaitingFile::Stays) DeleteFileA(source.c_str());
    return NewInstallerFault::NotInPlace;
}

}  // namespace installed
