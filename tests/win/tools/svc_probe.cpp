// Drives the update service's edges for the end-to-end tests:
//   svc_probe squat SECONDS    makes the service's pipe before the service does, prints
//                              "listening", serves every client that comes within SECONDS
//                              (prints "client"), answers nothing and ends
//   svc_probe send HEX         starts the service, sends the bytes as one message and
//                              prints "reply=HEX" (or "error=N")
//   svc_probe start ARG...     starts the service with arguments; prints "pid=N"
//   svc_probe touch PATH       tries to open PATH for writing, rename and delete it;
//                              prints "write=E rename=E delete=E" (0: it worked)
//   svc_probe hold SECONDS     keeps the prefix alive (exits when C:\hold.release appears)
//   svc_probe mute HEX SECONDS sends the bytes as one message, prints "sent", never reads
//                              the reply and keeps the pipe open for SECONDS
//   svc_probe                  started bare, as a planted service program would be:
//                              writes C:\planted.txt and ends
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "installed/update_service.h"

static int Hex(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

static int Squat(int seconds)
{
    HANDLE pipe = CreateNamedPipeA(installed::kUpdateServicePipe, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_WAIT, 4, 64,
                                   64, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        printf("error=%lu\n", GetLastError());
        return 1;
    }
    printf("listening\n");
    fflush(stdout);
    const DWORD end = GetTickCount() + (DWORD)seconds * 1000;
    while (GetTickCount() < end) {
        if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
            printf("client\n");
            fflush(stdout);
            Sleep(500);
            DisconnectNamedPipe(pipe);
        } else {
            Sleep(100);
        }
    }
    CloseHandle(pipe);
    return 0;
}

static int Send(const char* hex, int muteSeconds = -1)
{
    std::string bytes;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) bytes += (char)(Hex(hex[i]) * 16 + Hex(hex[i + 1]));
    DWORD pid = 0;
    if (uint32_t rc = installed::StartUpdateService(30000, pid)) {
        printf("error=%u\n", rc);
        return 1;
    }
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (int i = 0; i < 50 && pipe == INVALID_HANDLE_VALUE; i++) {
        pipe = CreateFileA(installed::kUpdateServicePipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) Sleep(200);
    }
    if (pipe == INVALID_HANDLE_VALUE) {
        printf("error=%lu\n", GetLastError());
        return 1;
    }
    DWORD mode = PIPE_READMODE_MESSAGE, done = 0;
    SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
    WriteFile(pipe, bytes.data(), (DWORD)bytes.size(), &done, nullptr);
    if (muteSeconds >= 0) {
        printf("sent\n");
        fflush(stdout);
        Sleep((DWORD)muteSeconds * 1000);
        CloseHandle(pipe);
        return 0;
    }
    unsigned char reply[64];
    if (!ReadFile(pipe, reply, sizeof reply, &done, nullptr) && GetLastError() != ERROR_MORE_DATA) {
        printf("error=%lu\n", GetLastError());
        CloseHandle(pipe);
        return 1;
    }
    printf("pid=%lu\nreply=", pid);
    for (DWORD i = 0; i < done; i++) printf("%02x", reply[i]);
    printf("\n");
    CloseHandle(pipe);
    return 0;
}

static int Start(int argc, char** argv)
{
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? OpenServiceA(manager, installed::kUpdateServiceName, SERVICE_START) : nullptr;
    const char* args[16];
    int n = 0;
    for (int i = 0; i < argc && n < 16; i++) args[n++] = argv[i];
    if (!service || !StartServiceA(service, n, args)) {
        printf("error=%lu\n", GetLastError());
        return 1;
    }
    DWORD pid = 0;
    uint32_t rc = installed::StartUpdateService(30000, pid);
    printf("pid=%lu rc=%u\n", pid, rc);
    return 0;
}

static int Touch(const char* path)
{
    DWORD write = 0, rename = 0, remove = 0;
    HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) write = GetLastError();
    else CloseHandle(h);
    const std::string moved = std::string(path) + ".moved";
    if (!MoveFileA(path, moved.c_str())) rename = GetLastError();
    else MoveFileA(moved.c_str(), path);
    if (!DeleteFileA(path)) remove = GetLastError();
    printf("write=%lu rename=%lu delete=%lu\n", write, rename, remove);
    return 0;
}

static int Hold(int seconds)
{
    printf("holding\n");
    fflush(stdout);
    for (int i = 0; i < seconds * 10; i++) {
        if (GetFileAttributesA("C:\\hold.release") != INVALID_FILE_ATTRIBUTES) break;
        Sleep(100);
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 1) {
        HANDLE marker = CreateFileA("C:\\planted.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
        return 0;
    }
    if (argc >= 4 && !strcmp(argv[1], "mute")) return Send(argv[2], atoi(argv[3]));
    if (argc >= 3 && !strcmp(argv[1], "squat")) return Squat(atoi(argv[2]));
    if (argc >= 3 && !strcmp(argv[1], "send")) return Send(argv[2]);
    if (argc >= 2 && !strcmp(argv[1], "start")) return Start(argc - 2, argv + 2);
    if (argc >= 3 && !strcmp(argv[1], "touch")) return Touch(argv[2]);
    if (argc >= 3 && !strcmp(argv[1], "hold")) return Hold(atoi(argv[2]));
    printf("usage: svc_probe squat|send|start|touch|hold|mute ...\n");
    return 2;
}
