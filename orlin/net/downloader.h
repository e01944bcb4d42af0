#pragma once
// The one fetcher of the installer: asks for files by their path relative to the
// servers' base address, retries with pauses, moves on to other servers and checks what
// arrived with the file signatures.
#include <cstdint>
#include <string>

#include "orlin/net/http_client.h"
#include "orlin/net/server_list.h"
#include "vpu/result_codes.h"
#include "vpu/setup_log.h"

namespace orlin {

class Downloader {
public:
    Downloader();
    explicit Downloader(vpu::SetupLog* log);

    HttpClient& Client() { return client_; }
    ServerList& Servers() { return servers_; }
    void SetLog(vpu::SetupLog* log);
    // Folder of "onefile", "stamp.tmp", the client's "dld1.tmp" and the server list's checked
    // copies ("%TEMP%" of the run).
    void SetTempFolder(const std::string& folder);
    // Pauses between attempts; the client's own pause after a broken transfer too.
    void SetSleeper(Sleeper sleeper);

    // Fetches remotePath from the current server into local (expectedSize -1 when
    // unknown), retrying and switching servers. local is deleted on failure.
    vpu::Result GetFileWithRetry(const std::string& local, const std::string& remotePath, int32_t expectedSize);
    // The same; local appears only when it has expectedSize bytes and passes the check.
    vpu::Result GetCheckedFile(const std::string& local, const std::string& remotePath, int32_t expectedSize,
                               int kind);
    // Fetches remotePath into target only when the server's stamp differs from the
    // target's modification time. 0 also when the target was current. With notBefore
    // (seconds since 1970, -1 for none), a server stamp older than it is refused with
    // kOlderVersion and the target is left as it is.
    vpu::Result GetNewerStampedFile(const std::string& target, const std::string& remotePath, int kind,
                                    int64_t notBefore = -1);
    // Makes sure target has the size and the signature payload expected (40 bytes, or
    // 16 for the digest kind), fetching it only when it has not. Size 0: as
    // GetNewerStampedFile.
    vpu::Result GetExpectedFile(const std::string& target, const std::string& remotePath, int32_t expectedSize,
                                const uint8_t* expectedPayload, int kind);

    std::string OneFilePath() const;

private:
    void Log(int level, int category, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 4, 5)))
#endif
        ;
    void Pause(uint32_t milliseconds);
    std::string TempPath(const char* name) const;

    vpu::SetupLog* log_ = nullptr;
    int32_t retries_ = 3;
    int32_t delay_ = 1;
    HttpClient client_;
    ServerList servers_;
    std::string tempFolder_;
    Sleeper sleeper_;
};

}  // namespace orlin
