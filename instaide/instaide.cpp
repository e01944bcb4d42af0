// Install library stand-in. For now no handheld software is reachable: there are no
// users and nothing can be queued.
#include <windows.h>

#include "instaide.h"

extern "C" {

int WINAPI IaUserCount(void) { return 0; }

int WINAPI IaUserName(int, char* name, int*)
{
    if (name) name[0] = 0;
    return 0;
}

int WINAPI IaQueueFile(const char*, const char*) { return -1; }

int WINAPI IaPrepareQueue(const char*, const char*) { return 0; }

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
}
