// Only kernel32 and the C runtime are bound when the setup is loaded. The other system
// functions it calls (the message box, and the libraries' entropy gathering and sockets)
// are bound on first use from the system folder, after the entry has restricted the
// library search: each import slot the code calls through starts at a stub that binds
// the real function, stores it in the slot and calls it. (Wine resolves even a system
// library's own imports from the program's folder, so nothing else is loaded early.)
#include <winsock2.h>
#include <windows.h>

#include "win32/system_library.h"

namespace {

FARPROC Bind(const char* library, const char* name)
{
    HMODULE module = win32::LoadSystemLibrary(library);
    FARPROC f = module ? GetProcAddress(module, name) : nullptr;
    if (module && !f)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return f;
}

}  // namespace

// The slot is the symbol the compiler calls through ("__imp__<name>@<argument bytes>").
#define LAZY_IMPORT(library, ret, fail, name, bytes, params, args)                             \
    namespace {                                                                                \
    typedef ret(WINAPI* name##_fn) params;                                                     \
    ret WINAPI Lazy_##name params;                                                             \
    }                                                                                          \
    extern "C" name##_fn slot_##name __asm__("__imp__" #name "@" #bytes);                     \
    name##_fn slot_##name = Lazy_##name;                                                       \
    namespace {                                                                                \
    ret WINAPI Lazy_##name params                                                              \
    {                                                                                          \
        name##_fn bound = reinterpret_cast<name##_fn>(reinterpret_cast<void*>(Bind(library, #name))); \
        if (!bound)                                                                            \
            return fail;                                                                       \
        slot_##name = bound;                                                                   \
        return bound args;                                                                     \
    }                                                                                          \
    }

LAZY_IMPORT("user32.dll", int, 0, MessageBoxA, 16, (HWND w, LPCSTR t, LPCSTR c, UINT f), (w, t, c, f))
LAZY_IMPORT("user32.dll", int, 0, LoadStringA, 16, (HINSTANCE i, UINT id, LPSTR b, int n), (i, id, b, n))
LAZY_IMPORT("user32.dll", HWND, nullptr, GetActiveWindow, 0, (), ())
LAZY_IMPORT("user32.dll", HWND, nullptr, GetCapture, 0, (), ())
LAZY_IMPORT("user32.dll", BOOL, FALSE, GetCaretPos, 4, (LPPOINT p), (p))
LAZY_IMPORT("user32.dll", HWND, nullptr, GetClipboardOwner, 0, (), ())
LAZY_IMPORT("user32.dll", HWND, nullptr, GetClipboardViewer, 0, (), ())
LAZY_IMPORT("user32.dll", BOOL, FALSE, GetCursorPos, 4, (LPPOINT p), (p))
LAZY_IMPORT("user32.dll", HWND, nullptr, GetDesktopWindow, 0, (), ())
LAZY_IMPORT("user32.dll", HWND, nullptr, GetFocus, 0, (), ())
LAZY_IMPORT("user32.dll", BOOL, FALSE, GetInputState, 0, (), ())
LAZY_IMPORT("user32.dll", DWORD, 0, GetMessagePos, 0, (), ())
LAZY_IMPORT("user32.dll", LONG, 0, GetMessageTime, 0, (), ())
LAZY_IMPORT("user32.dll", HWND, nullptr, GetOpenClipboardWindow, 0, (), ())
LAZY_IMPORT("user32.dll", HWINSTA, nullptr, GetProcessWindowStation, 0, (), ())
LAZY_IMPORT("advapi32.dll", BOOL, FALSE, GetUserNameW, 8, (LPWSTR b, LPDWORD n), (b, n))
LAZY_IMPORT("advapi32.dll", LONG, ERROR_PROC_NOT_FOUND, RegCloseKey, 4, (HKEY k), (k))
LAZY_IMPORT("advapi32.dll", LONG, ERROR_PROC_NOT_FOUND, RegOpenKeyExA, 20,
            (HKEY k, LPCSTR s, DWORD o, REGSAM m, PHKEY r), (k, s, o, m, r))
LAZY_IMPORT("advapi32.dll", LONG, ERROR_PROC_NOT_FOUND, RegQueryValueExA, 24,
            (HKEY k, LPCSTR v, LPDWORD r, LPDWORD t, LPBYTE d, LPDWORD n), (k, v, r, t, d, n))
LAZY_IMPORT("ws2_32.dll", int, SOCKET_ERROR, closesocket, 4, (SOCKET s), (s))
LAZY_IMPORT("ws2_32.dll", int, SOCKET_ERROR, connect, 12, (SOCKET s, const struct sockaddr* a, int n), (s, a, n))
LAZY_IMPORT("ws2_32.dll", u_short, 0, htons, 4, (u_short v), (v))
LAZY_IMPORT("ws2_32.dll", unsigned long, INADDR_NONE, inet_addr, 4, (const char* a), (a))
LAZY_IMPORT("ws2_32.dll", int, SOCKET_ERROR, ioctlsocket, 12, (SOCKET s, long c, u_long* a), (s, c, a))
LAZY_IMPORT("ws2_32.dll", int, SOCKET_ERROR, recv, 16, (SOCKET s, char* b, int n, int f), (s, b, n, f))
LAZY_IMPORT("ws2_32.dll", int, SOCKET_ERROR, send, 16, (SOCKET s, const char* b, int n, int f), (s, b, n, f))
LAZY_IMPORT("ws2_32.dll", SOCKET, INVALID_SOCKET, socket, 12, (int af, int type, int protocol), (af, type, protocol))
