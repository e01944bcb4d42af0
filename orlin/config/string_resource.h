#pragma once
// String resources in a chosen language, converted to the ANSI code page.
// Include <windows.h> first.
#include <cstdint>
#include <string>

namespace orlin {

// False when the module has no such string in exactly that language.
bool LoadStringResource(HMODULE module, unsigned id, uint16_t language, std::string& text);

}  // namespace orlin
