// Stored passwords: the "b?" Base64 form and the protected form.
#include <windows.h>
#include <wincrypt.h>

#include "orlin/config/password_store.h"

#include <cstring>

#include "vpu/base64.h"
#include "vpu/text_case.h"
#include "win32/system_library.h"

namespace orlin {

const char* const kProtectedPrefix = "dp?";

namespace {

bool SystemProtect(const std::string& plain, std::string& protectedBytes)
{
    DATA_BLOB in, out;
    in.pbData = (BYTE*)plain.data();
    in.cbData = (DWORD)plain.size();
    ZeroMemory(&out, sizeof out);
    if (!win32::sys::CryptProtectData(&in, L"NetPwd", nullptr, nullptr, nullptr,
                          CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    protectedBytes.assign((const char*)out.pbData, out.cbData);
    LocalFree(out.pbData);
    return true;
}

DataProtector g_protector = SystemProtect;

}  // namespace

bool DecodeStoredPassword(const std::string& stored, std::string& password)
{
    if (vpu::StartsWith(stored, kProtectedPrefix)) {
        password.clear();
        std::string blob;
        if (!vpu::Base64Decode(stored.substr(strlen(kProtectedPrefix)), blob) || blob.empty()) return false;
        DATA_BLOB in, out;
        in.pbData = (BYTE*)&blob[0];
        in.cbData = (DWORD)blob.size();
        ZeroMemory(&out, sizeof out);
        if (!win32::sys::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
            return false;
        password.assign((const char*)out.pbData, out.cbData);
        SecureZeroMemory(out.pbData, out.cbData);
        LocalFree(out.pbData);
        return true;
    }
    // "b?" followed by Base64 is decoded; any other value, "b?" text that is not
    // Base64 included, is the password itself.
    std::string decoded;
    if (vpu::StartsWith(stored, "b?") && vpu::Base64Decode(stored.substr(2), decoded))
        password = decoded;
    else
        password = stored;
    return true;
}

bool ProtectPassword(const std::string& password, std::string& stored)
{
    stored.clear();
    if (password.empty()) return true;
    std::string blob;
    if (!g_protector(password, blob)) return false;
    stored = std::string(kProtectedPrefix) + vpu::Base64Encode(blob.data(), blob.size());
    return true;
}

void SetDataProtector(DataProtector protector)
{
    g_protector = protector ? protector : SystemProtect;
}

}  // namespace orlin
