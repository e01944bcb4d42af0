#pragma once
// The OEM id an installation was made with. It becomes a level of the product key, part of
// the reboot marker's file name and a word of the installer's and the uninstall string's
// command lines, so the installer, the library, the tray and the service all accept an id
// under this one rule.
#include <string>

namespace vpu {

// 1 to 32 letters, digits, "_", "-" and ".", with no "..": no blank, quote, separator or
// drive colon can change the command line or the path it is put in.
bool IsPlainOemId(const std::string& id);

}  // namespace vpu
