#pragma once
// The product's registry key below HKLM and HKCU, with the OEM id the product was
// installed with: "Software\Tessel Software\PDA[\<oem>]\4.0".
#include <string>

namespace installed {

inline std::string ProductKey(const std::string& oemId)
{
    return oemId.empty() ? "Software\\Tessel Software\\PDA\\4.0" : "Software\\Tessel Software\\PDA\\" + oemId + "\\4.0";
}

}  // namespace installed
