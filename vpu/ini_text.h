#pragma once
// Small ini texts held in memory, such as the permanent-patch note (".sum") beside an
// installed file.
#include <string>

namespace vpu {

// The value of a key in a group: group and key compared without regard to case, blanks
// and tabs around the line, the key and before the value left out; the first match
// wins; empty when there is none.
std::string IniTextValue(const std::string& text, const char* group, const char* key);

// True when a permanent-patch note says that the file with this MD5 digest (32
// hexadecimal digits) is current for the installer build and the product:
// [PermaPatch] Build equal to the build, Product and MD5 equal without regard to case.
bool PermaPatchNoteMatches(const std::string& text, int build, const char* product, const std::string& md5Hex);

}  // namespace vpu
