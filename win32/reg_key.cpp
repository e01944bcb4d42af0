#include <windows.h>

#include "win32/reg_key.h"

#include <vector>

namespace win32 {

LONG RegKey::Open(HKEY root, const std::string& path, REGSAM access)
{
    Close();
    return RegOpenKeyExA(root, path.c_str(), 0, access, &h_);
}

LONG RegKey::Create(HKEY root, const std::string& path, REGSAM access)
{
    Close();
    DWORD disposition = 0;
    return RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &h_, &disposition);
}

void RegKey::Close()
{
    if (h_) RegCloseKey(h_);
    h_ = nullptr;
}

LONG RegKey::QueryDword(const char* name, uint32_t& value) const
{
    DWORD type = 0, v = 0, size = sizeof v;
    LONG rc = RegQueryValueExA(h_, name, nullptr, &type, (BYTE*)&v, &size);
    if (rc != ERROR_SUCCESS) return rc;
    if (type != REG_DWORD || size != sizeof v) return ERROR_INVALID_DATA;
    value = v;
    return ERROR_SUCCESS;
}

LONG RegKey::QueryBytes(const char* name, std::string& value, DWORD* typeOut) const
{
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExA(h_, name, nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    std::vector<char> buf(size + 2, 0);
    rc = RegQueryValueExA(h_, name, nullptr, &type, (BYTE*)&buf[0], &size);
    if (rc != ERROR_SUCCESS) return rc;
    value.assign(&buf[0], size < buf.size() ? size : buf.size());
    if (typeOut) *typeOut = type;
    return ERROR_SUCCESS;
}

LONG RegKey::QueryText(const char* name, std::string& value) const
{
    std::string bytes;
    DWORD type = 0;
    LONG rc = QueryBytes(name, bytes, &type);
    if (rc != ERROR_SUCCESS) return rc;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
    value = bytes.c_str();  // up to the first terminator
    return ERROR_SUCCESS;
}

bool RegKey::HasValue(const char* name) const
{
    return RegQueryValueExA(h_, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

LONG RegKey::SetText(const char* name, const std::string& value)
{
    return RegSetValueExA(h_, name, 0, REG_SZ, (const BYTE*)value.c_str(), (DWORD)value.size() + 1);
}

LONG RegKey::SetDword(const char* name, uint32_t value)
{
    DWORD v = value;
    return RegSetValueExA(h_, name, 0, REG_DWORD, (const BYTE*)&v, sizeof v);
}

LONG RegKey::DeleteValue(const char* name) { return RegDeleteValueA(h_, name); }

LONG RegKey::SubKeyName(DWORD index, std::string& name) const
{
    char buf[256];
    DWORD n = sizeof buf;
    LONG rc = RegEnumKeyExA(h_, index, buf, &n, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_SUCCESS) name.assign(buf, n);
    return rc;
}

}  // namespace win32
