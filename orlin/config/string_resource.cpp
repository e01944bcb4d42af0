// Reads one string of an RT_STRING block: block id / 16 + 1 holds 16 counted
// UTF-16 strings, string id % 16 among them.
#include <windows.h>

#include "orlin/config/string_resource.h"

#include <vector>

namespace orlin {

// Finds the block for an id, steps over the counted strings before the wanted one and converts
// that one; id 100 is string 4 of block 7. Each failure returns before text is changed.
bool LoadStringResource(HMODULE module, unsigned id, uint16_t language, std::string& text)
{
    HRSRC res = FindResourceExA(module, (LPCSTR)RT_STRING, MAKEINTRESOURCEA((id >> 4) + 1), language);
    if (!res) return false;
    DWORD size = SizeofResource(module, res);
    HGLOBAL g = LoadResource(module, res);
    const WCHAR* p = g ? (const WCHAR*)LockResource(g) : nullptr;
    if (!p) return false;
    const WCHAR* end = p + size / sizeof(WCHAR);
    for (unsigned i = 0; i < (id & 15); i++) {
        if (p >= end) return false;
        p += 1 + *p;
    }
    // A zero count marks an id the block does not define; the last test rejects a count that would
    // run past the resource's end.
    if (p >= end || *p == 0 || p + 1 + *p > end) return false;
    int n = *p;
    int bytes = WideCharToMultiByte(CP_ACP, 0, p + 1, n, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return false;
    std::vector<char> buf(bytes);
    WideCharToMultiByte(CP_ACP, 0, p + 1, n, &buf[0], bytes, nullptr, nullptr);
    text.assign(&buf[0], bytes);
    return true;
}

}  // namespace orlin
