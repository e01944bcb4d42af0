// Entry of the tray updater. The application is built on top of this entry later.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
