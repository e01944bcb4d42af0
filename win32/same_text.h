#pragma once
// Paths and names compared as Windows compares them: the same length and equal ignoring
// case under the invariant locale.
#include <windows.h>

#include <string>

namespace win32 {

inline bool SameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), (int)a.size(),
                                                  b.data(), (int)b.size()) == CSTR_EQUAL;
}

}  // namespace win32
