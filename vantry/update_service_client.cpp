#include <windows.h>

#include "vantry/update_service_client.h"

#include "installed/update_service.h"
#include "win32/handle.h"
#include "win32/last_error.h"

// Windows cannot verify the program's signature (winerror.h of Vista and later).
#ifndef ERROR_INVALID_IMAGE_HASH
#define ERROR_INVALID_IMAGE_HASH 577
#endif

namespace vantry {

namespace {

// A service that was just started may take a moment to make its pipe.
const DWORD kStartWaitMs = 30000;
const int kConnectTries = 50;

DWORD ServerProcessOf(HANDLE pipe, bool& known)
{
    typedef BOOL(WINAPI * ServerPidFn)(HANDLE, ULONG*);
    ServerPidFn fn = reinterpret_cast<ServerPidFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetNamedPipeServerProcessId")));
    known = fn != nullptr;
    ULONG pid = 0;
    return fn && fn(pipe, &pid) ? (DWORD)pid : 0;
}

}  // namespace

uint32_t ServiceRefusalCode(const vpu::ServiceReply& reply)
{
    switch (reply.state) {
    case vpu::StateBusy: return ERROR_BUSY;
    case vpu::StateBadRequest: return ERROR_INVALID_PARAMETER;
    case vpu::StateNoResult: return ERROR_NOT_FOUND;
    case vpu::StateRefused: break;
    default: return 0;
    }
    switch (reply.reason) {
    case vpu::ReasonSignature:
    case vpu::ReasonOlderBuild:
    case vpu::ReasonWaitingCopy: return ERROR_INVALID_IMAGE_HASH;
    case vpu::ReasonRunFolder: return ERROR_ACCESS_DENIED;
    case vpu::ReasonTimeLimit: return ERROR_TIMEOUT;
    case vpu::ReasonNotInstalled: return ERROR_PRODUCT_UNINSTALLED;
    }
    return ERROR_SERVICE_SPECIFIC_ERROR;
}

uint32_t AskUpdateService(uint32_t verb, vpu::ServiceReply& reply, installed::ProgramLog& log)
{
    DWORD servicePid = 0;
    if (uint32_t rc = installed::StartUpdateService(kStartWaitMs, servicePid)) {
        log.Add("ERROR:UpdateService, cannot start the service '%s': %lu", installed::kUpdateServiceName, (unsigned long)rc);
        return rc;
    }
    win32::Handle pipe;
    for (int tries = 0; tries < kConnectTries && !pipe.IsOpen(); tries++) {
        // Identification only: the server cannot act as this user. Read and write-data
        // rights only, the most the pipe's descriptor gives the users.
        pipe.Attach(CreateFileA(installed::kUpdateServicePipe, installed::kUpdateServicePipeClientAccess, 0, nullptr, OPEN_EXISTING,
                                SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (pipe.IsOpen())
            break;
        const DWORD e = GetLastError();
        if (e == ERROR_PIPE_BUSY)
            WaitNamedPipeA(installed::kUpdateServicePipe, 2000);
        else if (e == ERROR_FILE_NOT_FOUND)
            Sleep(200);
        else
            break;
    }
    if (!pipe.IsOpen()) {
        const uint32_t rc = win32::LastError();
        log.Add("ERROR:UpdateService, cannot reach the pipe '%s': %lu", installed::kUpdateServicePipe, (unsigned long)rc);
        return rc;
    }
    bool known = false;
    const DWORD serverPid = ServerProcessOf(pipe.Get(), known);
    if (known && serverPid != servicePid) {
        log.Add("ERROR:UpdateService, the pipe '%s' is served by process %lu, not by the service (process %lu); "
                "refused, nothing sent", installed::kUpdateServicePipe, (unsigned long)serverPid, (unsigned long)servicePid);
        return ERROR_ACCESS_DENIED;
    }
    if (!known)
        log.Add("UpdateService: this system cannot name the pipe's server; the request goes to the pipe as it is");
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(pipe.Get(), &mode, nullptr, nullptr);
    uint8_t request[vpu::kServiceRequestLength];
    vpu::EncodeServiceRequest(vpu::ServiceRequest{verb}, request);
    DWORD done = 0;
    if (!WriteFile(pipe.Get(), request, sizeof request, &done, nullptr) || done != sizeof request) {
        const uint32_t rc = win32::LastError();
        log.Add("ERROR:UpdateService, cannot send the request: %lu", (unsigned long)rc);
        return rc;
    }
    log.Add("UpdateService: request '%s' sent to the service (process %lu)", vpu::ServiceVerbName(verb),
            (unsigned long)servicePid);
    uint8_t answer[vpu::kServiceReplyLength + 1];
    if (!ReadFile(pipe.Get(), answer, sizeof answer, &done, nullptr) && GetLastError() != ERROR_MORE_DATA) {
        const uint32_t rc = win32::LastError();
        log.Add("ERROR:UpdateService, no reply: %lu", (unsigned long)rc);
        return rc;
    }
    const char* why = nullptr;
    if (!vpu::DecodeServiceReply(answer, done, reply, why)) {
        log.Add("ERROR:UpdateService, the reply is refused: %s (%lu bytes)", why, (unsigned long)done);
        return ERROR_INVALID_DATA;
    }
    log.Add("UpdateService: reply %s, reason %lu, results 0x%08lX 0x%08lX, restart %lu, build %lu",
            vpu::ServiceStateName(reply.state), (unsigned long)reply.reason, (unsigned long)reply.packagesResult,
            (unsigned long)reply.filesResult, (unsigned long)reply.restartNeeded, (unsigned long)reply.newBuild);
    return 0;
}

}  // namespace vantry
