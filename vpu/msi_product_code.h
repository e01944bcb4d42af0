#pragma once
// A Windows Installer product code ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}") in the packed
// form under which the installer service files the products it registers: each of the
// first three groups reversed, then every following pair of digits swapped.
#include <string>

namespace vpu {

// True and the 32 packed digits (upper case) for a code of that form; false for anything else.
bool PackMsiProductCode(const std::string& code, std::string& packed);

}  // namespace vpu
