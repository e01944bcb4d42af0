#pragma once
// Passwords in profile files. Read: "b?" + Base64 (decoded), the protected form
// (kProtectedPrefix + Base64 of the system's data protection for the local machine),
// or anything else as the password itself. Write: the protected form only.
#include <string>

namespace orlin {

extern const char* const kProtectedPrefix;

// False only when a protected value cannot be unprotected (password left empty); "b?"
// text that is not Base64 is plain text like any other value.
bool DecodeStoredPassword(const std::string& stored, std::string& password);
// The text to store; empty for an empty password. False (stored empty) when the
// system cannot protect it: a password is never stored in the clear.
bool ProtectPassword(const std::string& password, std::string& stored);

// The data protection ProtectPassword uses: plain bytes in, protected bytes out; false
// when the system refuses. The system's for the local machine unless replaced (a test
// replaces it to make protection fail); null restores the system's.
typedef bool (*DataProtector)(const std::string& plain, std::string& protectedBytes);
void SetDataProtector(DataProtector protector);

}  // namespace orlin
