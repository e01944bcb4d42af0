#include <windows.h>

#include "pellow/program_log.h"

#include <cstdarg>
#include <cstdio>

#include "installed/program_log.h"
#include "vpu/path_join.h"

namespace pellow {

void LogLine(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    char temp[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof temp, temp);
    if (n == 0 || n >= sizeof temp) return;
    installed::ProgramLog(vpu::StripTrailingBackslashes(temp), "pellow.log").Add("%s", text);
}

}  // namespace pellow
