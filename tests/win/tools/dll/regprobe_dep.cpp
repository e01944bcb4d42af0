// A library that regprobe.dll imports: found only beside regprobe.dll, so the
// registration program's tests see whether the altered search path was used.
#include <windows.h>

extern "C" __declspec(dllexport) const char* RegProbeDepText() { return "dependency found"; }
