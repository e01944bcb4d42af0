#pragma once
// Security descriptors from their text form (SDDL).
#include <windows.h>

namespace win32 {

// A security descriptor from its text form, freed with LocalFree. Null with the error in
// GetLastError.
PSECURITY_DESCRIPTOR SecurityFromText(const char* sddl);

}  // namespace win32
