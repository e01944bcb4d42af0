// The handler the C++ runtime calls for an exception nobody catches. The runtime's own
// prints the exception's type through a name demangler, the largest single piece it would
// link into every program; this one writes the type's raw name to the debugger's output and
// to the standard error, then aborts as the runtime's does.
#include <windows.h>

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

namespace __gnu_cxx {

void __verbose_terminate_handler()
{
    char text[256] = "terminate called without an active exception\r\n";
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
        lstrcpynA(text, "terminate called after an exception of type ", sizeof text);
        const int at = lstrlenA(text);
        lstrcpynA(text + at, type->name(), (int)sizeof text - at - 2);
        lstrcatA(text, "\r\n");
    }
    OutputDebugStringA(text);
    DWORD written;
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err && err != INVALID_HANDLE_VALUE)
        WriteFile(err, text, (DWORD)lstrlenA(text), &written, nullptr);
    abort();
}

}  // namespace __gnu_cxx
