#pragma once
// Case rules for names the product compares (switches, addresses, file and package names,
// paths): ASCII letters only, as the C library's tolower does without a locale set.
#include <cctype>
#include <cstring>
#include <string>

namespace vpu {

inline std::string Lower(std::string s)
{
    for (char& c : s) c = (char)tolower((unsigned char)c);
    return s;
}

inline bool EqualNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
    return true;
}

inline bool StartsWith(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

inline bool StartsWithNoCase(const std::string& s, const std::string& prefix)
{
    return s.size() >= prefix.size() && EqualNoCase(s.substr(0, prefix.size()), prefix);
}

inline bool EndsWithNoCase(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && EqualNoCase(s.substr(s.size() - suffix.size()), suffix);
}

// The first limit characters of s, lower-cased (file names of a fixed longest length).
inline std::string LowerPrefix(const std::string& s, size_t limit) { return Lower(s.substr(0, limit)); }

}  // namespace vpu
