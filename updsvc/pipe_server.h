#pragma once
// The service's pipe: every client gets its own instance and thread; a request is one
// fixed record (vpu/update_service_records.h), answered with one fixed reply. One update
// runs at a time: a second update request is answered "busy" at once.
#include <windows.h>

#include <cstdint>
#include <string>

#include "installed/program_log.h"
#include "vpu/update_service_records.h"

namespace updsvc {

class PipeServer {
public:
    // A service with no client for this long stops itself; it is started again on demand.
    static const DWORD kIdleStopMs = 10 * 60 * 1000;
    // How long a connected client may take to send its request.
    static const DWORD kRequestWaitMs = 30 * 1000;
    // How long the reply may wait to be sent and read. Every wait on a client also ends at
    // a stop, so that no client keeps the service from stopping.
    static const DWORD kReplyWaitMs = 10 * 1000;

    PipeServer(installed::ProgramLog& log, HANDLE stop) : log_(log), stop_(stop) {}

    // Serves until stop is set or the service has been idle for kIdleStopMs. 0, or the
    // system error that kept the pipe from being made.
    uint32_t Serve();

private:
    struct Client;
    static DWORD WINAPI ClientThread(void* param);
    void HandleClient(HANDLE pipe);
    vpu::ServiceReply Answer(const vpu::ServiceRequest& request, DWORD clientProcess, const std::string& askersSettings);

    installed::ProgramLog& log_;
    HANDLE stop_;
    volatile LONG busy_ = 0;
    volatile LONG clients_ = 0;
    volatile LONG lastDone_ = 0;  // tick count when the last client was served
    CRITICAL_SECTION* lastLock_ = nullptr;
    bool haveLast_ = false;
    vpu::ServiceReply last_;
};

}  // namespace updsvc
