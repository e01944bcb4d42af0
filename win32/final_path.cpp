#include "win32/final_path.h"

#include "vpu/path_join.h"

namespace win32 {

std::string FinalPathOf(HANDLE h, bool& known)
{
    typedef DWORD(WINAPI * FinalPathFn)(HANDLE, char*, DWORD, DWORD);
    FinalPathFn fn = reinterpret_cast<FinalPathFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
    known = fn != nullptr;
    if (!fn)
        return std::string();
    char buf[MAX_PATH * 2];
    DWORD n = fn(h, buf, sizeof buf, 0);
    if (n == 0 || n >= sizeof buf)
        return std::string();
    std::string out(buf, n);
    if (out.compare(0, 8, "\\\\?\\UNC\\") == 0)
        out = "\\\\" + out.substr(8);
    else if (out.compare(0, 4, "\\\\?\\") == 0)
        out = out.substr(4);
    return vpu::StripTrailingBackslashes(out);
}

}  // namespace win32
