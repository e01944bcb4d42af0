#pragma once
// The result of a failed system call: its last error, never 0, so that a failure can
// never be read as success. Call it right after the failing call.
#include <windows.h>

#include <cstdint>

namespace win32 {

inline uint32_t LastError()
{
    DWORD e = GetLastError();
    return e ? (uint32_t)e : (uint32_t)ERROR_GEN_FAILURE;
}

}  // namespace win32
