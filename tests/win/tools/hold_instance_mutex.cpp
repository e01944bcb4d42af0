// Holds the installer's single-instance mutex for the end-to-end tests: prints "held"
// once it owns the name, then waits until the given number of seconds (default 60)
// have passed or the test ends it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "orlin/driver/instance_lock.h"

int main(int argc, char** argv)
{
    int seconds = argc > 1 ? atoi(argv[1]) : 60;
    if (seconds <= 0 || seconds > 600)
        seconds = 60;
    orlin::InstanceLock lock;
    vpu::Result rc = lock.Lock();
    if (rc != 0) {
        printf("error=0x%08lX\n", (unsigned long)rc);
        fflush(stdout);
        return 1;
    }
    printf("held %s\n", orlin::InstanceMutexName().c_str());
    fflush(stdout);
    Sleep((DWORD)seconds * 1000);
    return 0;
}
