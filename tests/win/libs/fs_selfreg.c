/* A self-registering library for the registration tests. DllRegisterServer and
   DllUnregisterServer count their calls in HKCU "Software\OrlinFsSelfReg" ("registered",
   "unregistered") and return the value "result" found there (0 when absent). Its
   version resource has no fixed block. */
#include <windows.h>

static const char kKey[] = "Software\\OrlinFsSelfReg";

static HRESULT Count(const char* name)
{
    HKEY key;
    DWORD value = 0, size = sizeof value, result = 0;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL) != ERROR_SUCCESS)
        return E_FAIL;
    RegQueryValueExA(key, name, NULL, NULL, (BYTE*)&value, &size);
    value++;
    RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE*)&value, sizeof value);
    size = sizeof result;
    RegQueryValueExA(key, "result", NULL, NULL, (BYTE*)&result, &size);
    RegCloseKey(key);
    return (HRESULT)result;
}

__declspec(dllexport) HRESULT __stdcall DllRegisterServer(void) { return Count("registered"); }
__declspec(dllexport) HRESULT __stdcall DllUnregisterServer(void) { return Count("unregistered"); }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
