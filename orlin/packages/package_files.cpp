#include <windows.h>

#include "orlin/packages/package_files.h"

#include <cctype>

#include "vpu/hex.h"
#include "vpu/path_join.h"
#include "vpu/text_case.h"
#include "win32/find_file.h"

namespace orlin {

bool ReadPackageFileVersion(const std::string& fileName, const std::string& name, uint32_t* version)
{
    static const char kExtension[] = ".vpu";
    const size_t extension = sizeof kExtension - 1;
    const size_t start = name.size() + 1;
    if (fileName.size() < start + extension || !vpu::StartsWithNoCase(fileName, name) || fileName[name.size()] != '-' ||
        !vpu::EndsWithNoCase(fileName, kExtension))
        return false;
    const size_t end = fileName.size() - extension;
    uint32_t v = 0;
    size_t i = start;
    for (; i < end; i++) {
        int d = vpu::HexDigitValue((unsigned char)fileName[i]);
        if (d < 0)
            break;
        if (i - start == 8)
            return false;  // a ninth digit: more than 32 bits
        v = v << 4 | (uint32_t)d;
    }
    if (i == start)
        return false;
    *version = v;
    return true;
}

int32_t HighestPackageVersion(const std::string& folder, const std::string& name)
{
    bool found = false;
    uint32_t best = 0;
    win32::ForEachEntry(vpu::JoinPath(folder, name + "-*.vpu"), [&](const WIN32_FIND_DATAA& fd) {
        uint32_t v;
        if (!win32::IsFolder(fd) && ReadPackageFileVersion(fd.cFileName, name, &v) && (!found || v > best)) {
            best = v;
            found = true;
        }
        return true;
    });
    // The 32 bits of the number; IsNewerThanLocal compares them unsigned.
    return found ? (int32_t)best : -1;
}

}  // namespace orlin
