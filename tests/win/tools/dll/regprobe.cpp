// A self-registering library for the registration program's tests. DllRegisterServer
// writes HKCU\Software\Tessel Tests\RegProbe "Registered" (the text of its dependency
// regprobe_dep.dll) and DllUnregisterServer deletes it. Both return the HRESULT in the
// environment variable REGPROBE_HRESULT (hexadecimal) when it is set, else S_OK.
#include <windows.h>

#include <cstdlib>

#include "win32/reg_key.h"

extern "C" __declspec(dllimport) const char* RegProbeDepText();

static HRESULT Answer()
{
    char text[32];
    DWORD n = GetEnvironmentVariableA("REGPROBE_HRESULT", text, sizeof text);
    return n > 0 && n < sizeof text ? (HRESULT)strtoul(text, nullptr, 16) : S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllRegisterServer()
{
    win32::RegKey key;
    if (key.Create(HKEY_CURRENT_USER, "Software\\Tessel Tests\\RegProbe") != ERROR_SUCCESS ||
        key.SetText("Registered", RegProbeDepText()) != ERROR_SUCCESS)
        return E_FAIL;
    return Answer();
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    win32::RegKey key;
    if (key.Open(HKEY_CURRENT_USER, "Software\\Tessel Tests\\RegProbe", KEY_ALL_ACCESS) == ERROR_SUCCESS)
        key.DeleteValue("Registered");
    return Answer();
}
