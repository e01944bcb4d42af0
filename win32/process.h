#pragma once
// Owns a started program: its process and first-thread handles, both closed once, when
// the owner is destroyed or Close is called. Written without the C++ library or
// exceptions (plain strings, the process heap), so that the small setup stub links it too.
#include <windows.h>

#include <cstdint>

namespace win32 {

class Process {
public:
    // What the started program receives of this process's handles.
    enum Inherit { InheritNone, InheritHandles };

    Process() {}
    ~Process() { Close(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts program (a full path, so that no search can put another program in its place;
    // null takes the first word of commandLine) with commandLine, in folder (null: this
    // process's current folder). flags go to the system as they are (DETACHED_PROCESS...).
    // 0, or the system error that kept it from starting (never 0).
    uint32_t Start(const char* program, const char* commandLine, const char* folder, Inherit inherit = InheritNone,
                   DWORD flags = 0);

    // Takes over a process handle started another way (ShellExecuteEx); there is no thread
    // handle then.
    void Attach(HANDLE process);

    bool IsOpen() const { return process_ != nullptr; }
    HANDLE Get() const { return process_; }
    // The first thread (null after Attach): a program started suspended goes on with
    // ResumeThread on it.
    HANDLE Thread() const { return thread_; }

    // Waits at most limitMs (INFINITE: without a limit). 0 when the program has ended,
    // WAIT_TIMEOUT while it still runs, else the system error of the wait.
    uint32_t Wait(DWORD limitMs);

    // The program's exit code (STILL_ACTIVE while it runs): 0, or the system error.
    uint32_t ExitCode(DWORD& code) const;

    // Closes both handles; the program runs on. Keeps the last error of the call before it.
    void Close();

private:
    HANDLE process_ = nullptr;
    HANDLE thread_ = nullptr;
};

}  // namespace win32
