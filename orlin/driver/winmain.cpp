// Entry point of the installer: builds the process-wide objects and runs one operation;
// the result code is the exit code.
#include <windows.h>

#include "orlin/driver/setup_main.h"
#include "win32/system_library.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    // The installer runs from the setup's unpacking folder: system libraries come from the
    // system folder only.
    win32::RestrictLibrarySearch();
    orlin::SetupObjects* objects = new orlin::SetupObjects;
    vpu::Result result = orlin::RunSetup(*objects, instance, commandLine ? commandLine : "");
    delete objects;
    return (int)result;
}
